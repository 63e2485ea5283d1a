/*
 * Makes the decisions that need no device traffic: which memory areas a record table describes,
 * what to erase, write and verify and in which order, and which rates an interface can offer. The
 * functions work only on their arguments and share nothing but the constant tables. PlanZantWrite
 * gets the address list from the memory map and passes it to RearrangeZantWriteAddress, which
 * moves the sensitive areas to the end of the write.
 */
#include "families/zant/ZantPlan.h"

#include <optional>

#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/MemoryInfo.h"

namespace {

// Slot 0 is a filler: positions are counted from 1, and 0 means that no area of the family has
// been seen yet.
constexpr u32 CODE_FLASH_TYPES[] = {0, AREA_CODE_FLASH_1, AREA_CODE_FLASH_2, AREA_CODE_FLASH_3, AREA_CODE_FLASH_4};
constexpr u32 DATA_FLASH_TYPES[] = {0, AREA_DATA_FLASH_1, AREA_DATA_FLASH_2, AREA_DATA_FLASH_3, AREA_DATA_FLASH_4};
// Slot 0 plus four areas, so a fifth separate area of one family is refused.
constexpr u32 POSITIONS = 5;
constexpr u32 CONFIG_HEAD = 16;
constexpr u32 SECURITY_HEAD = 40;
constexpr u32 FAST_RATES[] = {500000, 1000000, 1500000, 2000000, 2500000, 5000000, 7500000, 10000000};
constexpr u32 SERIAL_TOOL_EXTRA_RATES = 5;  // the first five fast rates join the serial list on tools

// The area type of a kind byte that names one type; 0 for none.
u32 FixedType(u8 kind)
{
    switch (kind) {
    case 0x10: return AREA_USER_BOOT_1;
    case 0x11: return AREA_USER_BOOT_2;
    case 0x30: return AREA_SECURITY;
    case 0x40: return AREA_CONFIG;
    case 0x60: return AREA_PRODUCT_INFO;
    default: break;
    }
    if (kind >= 0x50 && kind <= 0x53) return AREA_BLOCK_PROTECTION + (kind - 0x50);
    if (kind >= 0x90 && kind <= 0x97) return AREA_ERASE_COUNTER + (kind - 0x90);
    return 0;
}

u32 RoundUp(u32 value, u32 unit)
{
    // RoundUp(40, 16) gives 48 and RoundUp(16, 64) gives 64. A unit of 0, which stands for an
    // absent area, leaves the value as it is.
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

u32 AreaStartWriteUnit(const MemoryInfo& memory, u32 type)
{
    const AddressRange span = memory.GetAreaAddress(type, MemoryInfo::Any);
    return span.IsEmpty() ? 0 : memory.GetWriteUnit(span.GetList().front().start);
}

u32 AreaStart(const MemoryInfo& memory, u32 type)
{
    const AddressRange span = memory.GetAreaAddress(type, MemoryInfo::Any);
    return span.IsEmpty() ? 0 : span.GetList().front().start;
}

// Ranges at and above `start + offset` go to `out` in order; the parts below
// follow them.
void HeadLast(const std::vector<Address>& ranges, u64 split, AddressRange& out)
{
    AddressRange heads;
    for (const Address& r : ranges) {
        if (u64{r.end} < split) {
            heads.AddTail(r);
        } else if (u64{r.start} >= split) {
            out.AddTail(r);
        } else {
            // A range across the split is cut in two: with a split at 0x110, 0x100 to 0x1FF sends
            // 0x110 to 0x1FF out now and keeps 0x100 to 0x10F for the end. Since r.start is below
            // the split here, at - 1 cannot wrap.
            const u32 at = static_cast<u32>(split);
            out.AddTail(at, r.end);
            heads.AddTail(r.start, at - 1);
        }
    }
    out.AddTail(heads);
}

}  // namespace

// Translates the device's records into memory areas, one per record that is not skipped. The list
// is built locally and handed over only at the end, so the caller's vector is unchanged on
// failure.
u32 BuildZantAreas(const ZantFamily& family, const std::vector<ZantAreaInfo>& records, u32 protocolCode,
                   std::vector<tag_QVL_MemoryAreaInfo>* areas)
{
    std::vector<tag_QVL_MemoryAreaInfo> built;
    // Separate code-flash and data-flash areas are numbered in table order.
    u32 codePosition = 0, dataPosition = 0;
    std::optional<u64> nextStart;  // where the area added just before ended, + 1
    for (const ZantAreaInfo& record : records) {
        if (record.kind == 0x70 || record.kind == 0x80) {
            if (family.skipsReservedKinds) continue;
            return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        }
        // Computed in 64 bits: a record from 0 to 0xFFFFFFFF has 0x100000000 bytes, which the
        // 32-bit size field cannot hold, and is refused.
        const u64 size = u64{record.end} - record.start + 1;
        if (record.end < record.start || size > 0xFFFFFFFFu) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        u32 type = FixedType(record.kind);
        if (record.kind <= 0x03 || (record.kind >= 0x20 && record.kind <= 0x23)) {
            // A record that starts where the area added just before it ended,
            // whatever its kind, continues its family's current area; any
            // other starts the family's next one. The family's first area has
            // no area of its own to continue, whatever lies before it.
            u32& position = record.kind <= 0x03 ? codePosition : dataPosition;
            // Code records 0x0000 to 0x3FFF and 0x4000 to 0x7FFF both get position 1; a third one
            // starting at 0x10000 gets position 2.
            if (position == 0 || nextStart != u64{record.start}) ++position;
            if (position >= POSITIONS) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
            type = record.kind <= 0x03 ? CODE_FLASH_TYPES[position] : DATA_FLASH_TYPES[position];
        }
        // A kind that neither FixedType nor the flash ranges above recognise refuses the whole
        // table.
        if (type == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, protocolCode);
        area.start = record.start;
        area.size = static_cast<u32>(size);
        area.writeUnit = record.writeUnit;
        area.eraseUnit = record.eraseUnit;
        area.checksumUnit = record.checksumUnit;
        area.readUnit = record.readUnit;
        area.attribute = 0;
        built.push_back(area);
        nextStart = u64{record.start} + size;
    }
    *areas = std::move(built);
    return SetResult(0);
}

// Orders a write as ordinary ranges first, then configuration, security and block protection.
// Within configuration and security, the head at the start of the area follows the rest. No
// address is added or dropped, only ranges are cut and moved.
AddressRange RearrangeZantWriteAddress(const MemoryInfo& memory, const AddressRange& ranges, bool alwaysSplitHeads)
{
    AddressRange out;
    std::vector<Address> config, security, protection;
    for (const Address& r : ranges.GetList()) {
        // The start address alone decides the group, so a range must not reach into an area of
        // another type.
        const u32 type = memory.GetAreaType(r.start);
        if (type == AREA_CONFIG) {
            config.push_back(r);
        } else if (type == AREA_SECURITY) {
            security.push_back(r);
        } else if (MemoryInfo::IsBlockProtection(type)) {
            protection.push_back(r);
        } else {
            out.AddTail(r);
        }
    }
    const u32 configUnit = AreaStartWriteUnit(memory, AREA_CONFIG);
    const u32 securityUnit = AreaStartWriteUnit(memory, AREA_SECURITY);
    // With an offset of 0 the split is the start of the area, so nothing lies below it and the
    // order stays. Two configuration ranges and a write unit of 64 give an offset of 64.
    const u32 configOffset =
        alwaysSplitHeads || config.size() >= 2 ? RoundUp(CONFIG_HEAD, configUnit) : 0;
    // The forced split uses the 16-byte head here too; otherwise two or more ranges use 40 bytes,
    // which a write unit of 16 rounds up to 48.
    const u32 securityOffset = alwaysSplitHeads ? RoundUp(CONFIG_HEAD, securityUnit)
                               : security.size() >= 2 ? RoundUp(SECURITY_HEAD, securityUnit)
                                                      : 0;
    HeadLast(config, u64{AreaStart(memory, AREA_CONFIG)} + configOffset, out);
    HeadLast(security, u64{AreaStart(memory, AREA_SECURITY)} + securityOffset, out);
    for (const Address& r : protection) out.AddTail(r);
    return out;
}

u32 PlanZantWrite(const MemoryInfo& memory, const HexBuffer& image, const AddressRange& ranges, bool write,
                  bool verify, u32 options, bool alwaysSplitHeads, ZantWritePlan* plan)
{
    *plan = ZantWritePlan();
    const AddressRange addresses = memory.GetAddressList(image, ranges, options);
    // Asking for neither write nor verify is answered like a range without data, and the plan
    // stays empty.
    if (addresses.IsEmpty() || (!write && !verify)) return SetResult(qvlerr::NO_DATA_IN_RANGE);
    if (write) {
        // Erase and verify are derived from the list in its original order; only the write list is
        // rearranged.
        if ((options & OPT_NO_ERASE) == 0) plan->erase = memory.AlignedEraseUnit(addresses, 0, 0xFFFFFFFF);
        plan->write = RearrangeZantWriteAddress(memory, addresses, alwaysSplitHeads);
    }
    if (verify) plan->verify = addresses;
    return SetResult(0);
}

std::vector<u32> ZantBaudrates(u32 interfaceType, u32 tool, u32 peripheralClock, u32 fastRateDivisor,
                               const std::function<bool(u32)>& accepted, bool* known)
{
    // An empty list with known set means that no rate passed the tests; known is false only for an
    // interface type not handled here.
    std::vector<u32> rates;
    *known = true;
    if (interfaceType == INTERFACE_SERIAL) {
        // A peripheral clock of 32000000 gives a limit of 2000000, so of the five extra rates
        // 2500000 is dropped.
        const u32 limit = peripheralClock / 16;
        for (u32 rate : GetCOMBaudrateList(tool == TOOL_SERIAL)) {
            if (rate <= limit && accepted(rate)) rates.push_back(rate);
        }
        if (tool != TOOL_SERIAL) {
            for (u32 i = 0; i < SERIAL_TOOL_EXTRA_RATES; ++i) {
                if (FAST_RATES[i] <= limit && accepted(FAST_RATES[i])) rates.push_back(FAST_RATES[i]);
            }
        }
    } else if (interfaceType == INTERFACE_SERIAL_SLOW) {
        // At a peripheral clock of 60000000, a divisor of 8 allows rates up to 7500000 and a
        // divisor of 6 up to 10000000. A divisor of 0 gives a limit of 0, and so no rates, instead
        // of a division by zero.
        const u32 limit = fastRateDivisor == 0 ? 0 : peripheralClock / fastRateDivisor;
        for (u32 rate : FAST_RATES) {
            if (rate <= limit && accepted(rate)) rates.push_back(rate);
        }
    } else {
        *known = false;
    }
    return rates;
}
