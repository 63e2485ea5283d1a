/*
 * Turns the area records of a device and the settings of a session into a memory map, an order for
 * write and verify ranges, the task ranges of a write, and a list of rates to offer. Nothing here
 * talks to the device or keeps state between calls; each function works from its arguments and the
 * memory map it is handed. PlanHalcyraWrite reorders the write list through HalcyraWriteOrder,
 * while its verify list keeps the order in which the caller passes the addresses.
 */
#include "families/halcyra/HalcyraPlan.h"

#include <iterator>

#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/BaudrateList.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"

namespace {

// Code flash that the session was opened for writes a first piece up to
// the next boundary of this size on its own.
constexpr u32 FIRST_PIECE_BOUNDARY = 0x100;
// The configuration word that a type-2 device takes last.
constexpr u32 CONFIG_WORD_SIZE = 4;
// Takes the place of the clock-derived ceiling when a RISC-V device is connected through a serial
// port.
constexpr u32 SERIAL_PORT_CEILING = 115200;
constexpr u32 CLOCK_PER_BIT = 16;

constexpr u32 RISCV_RATES[] = {9600, 115200, 500000, 1000000, 1500000};
constexpr u32 FAST_LINK_RATES[] = {500000, 1000000, 1500000, 2000000, 2500000, 3000000, 3500000, 3750000};

bool StartsInConfig(const MemoryInfo& memory, const Address& r)
{
    return MemoryInfo::IsConfigArea(memory.GetAreaType(r.start));
}

}  // namespace

// The map is built in a local object and copied out at the end, so a refused record leaves
// `memory` as it was.
u32 BuildHalcyraMemory(const std::vector<BootHalcyra::AreaInfo>& records, u32 protocolCode, u32 checksumUnit,
                       MemoryInfo& memory)
{
    MemoryInfo built;
    u32 codeType = AREA_CODE_FLASH_1;
    const tag_QVL_MemoryAreaInfo* previous = nullptr;
    for (const BootHalcyra::AreaInfo& record : records) {
        u32 type;
        switch (record.kind) {
        case BootHalcyra::AREA_KIND_CODE: type = codeType; break;
        case BootHalcyra::AREA_KIND_DATA: type = AREA_DATA_FLASH_1; break;
        case BootHalcyra::AREA_KIND_CONFIG: type = AREA_CONFIG; break;
        default: return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        }
        // An area that ends past the address space, or before it starts, is no area.
        const u64 size = u64{record.endAddress} + 1 - record.startAddress;
        // The size is computed in 64 bits, so an end of 0xFFFFFFFF does not wrap to 0. An area
        // from 0 to 0xFFFFFFFF would be 0x100000000 bytes long, more than the 32-bit size field
        // holds, and is refused as well.
        if (record.endAddress < record.startAddress || size > 0xFFFFFFFFu) {
            return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        }
        // A second code flash apart from the first is code flash 2.
        if (previous != nullptr && u64{previous->start} + previous->size != record.startAddress &&
            previous->type == AREA_CODE_FLASH_1 && type == AREA_CODE_FLASH_1) {
            // Code at 0 to 0xFFFF followed by code at 0x10000 touches it and stays code flash 1;
            // followed by code at 0x20000 it leaves a gap and the later one becomes code flash 2.
            // codeType then keeps further code records at 2, even where they touch the one before.
            type = AREA_CODE_FLASH_2;
            codeType = AREA_CODE_FLASH_2;
        }
        tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, protocolCode);
        area.start = record.startAddress;
        area.size = static_cast<u32>(size);
        area.writeUnit = record.writeUnit;
        area.eraseUnit = record.eraseUnit;
        area.checksumUnit = checksumUnit;
        area.readUnit = 1;
        area.attribute = 0;
        built.AddArea(area);
        // Taken anew after each AddArea, because a growing container may move its elements.
        previous = &built.GetAreas().back();
    }
    memory = built;
    return 0;
}

AddressRange HalcyraWriteOrder(const MemoryInfo& memory, u32 sessionProtocol, bool type2Device,
                               const AddressRange& ranges)
{
    AddressRange ordered;
    if (sessionProtocol == PROTOCOL_GENERIC_VOKR) {
        for (const Address& r : ranges.GetList()) {
            // Rounds the start up: 0x1080 gives 0x1100. The 64-bit sum matters near the top of the
            // address space, where 0xFFFFFF80 gives 0x100000000; that lies past any end, so the
            // range stays whole.
            const u64 boundary = (u64{r.start} + FIRST_PIECE_BOUNDARY - 1) / FIRST_PIECE_BOUNDARY * FIRST_PIECE_BOUNDARY;
            if (MemoryInfo::IsCodeFlash(memory.GetAreaType(r.start)) && boundary <= r.end) {
                ordered.AddTail(AddressRange::Split(r, static_cast<u32>(boundary)));
            } else {
                ordered.AddTail(r);
            }
        }
        return ordered;
    }
    const AddressRange config = memory.GetAreaAddress(AREA_CONFIG, MemoryInfo::Any);
    if (!type2Device || config.IsEmpty()) return ranges;
    const u32 s = config.GetStartAddress();
    // The word is widened to whole write units of the configuration area, since a split inside a
    // unit would leave a piece that cannot be written alone.
    const u64 wordEnd = u64{s} + RoundUp(CONFIG_WORD_SIZE, memory.GetWriteUnit(s));
    AddressRange last;
    for (const Address& r : ranges.GetList()) {
        if (StartsInConfig(memory, r) && wordEnd <= 0xFFFFFFFFu) {
            AddressRange::SplitAddTail(r, static_cast<u32>(wordEnd), last, ordered);
        } else {
            ordered.AddTail(r);
        }
    }
    // Added after the loop, so the held-back word follows the ranges of all areas, not just those
    // of its own.
    ordered.AddTail(last);
    return ordered;
}

AddressRange HalcyraVerifyOrder(const MemoryInfo& memory, u32 sessionProtocol, const AddressRange& ranges)
{
    if (sessionProtocol != PROTOCOL_GENERIC_LYX) return ranges;
    AddressRange ordered;
    AddressRange config;
    // Both lists keep the incoming order, so only the configuration ranges move, to the end.
    for (const Address& r : ranges.GetList()) (StartsInConfig(memory, r) ? config : ordered).AddTail(r);
    ordered.AddTail(config);
    return ordered;
}

HalcyraWritePlan PlanHalcyraWrite(const MemoryInfo& memory, u32 sessionProtocol, bool type2Device,
                                  const AddressRange& addresses, bool write, bool verify, u32 options)
{
    HalcyraWritePlan plan;
    if (write) {
        // Erasing works in whole units, so this list can cover more than the addresses that hold
        // data.
        if ((options & OPT_NO_ERASE) == 0) plan.erase = memory.AlignedEraseUnit(addresses, 0, 0xFFFFFFFF);
        plan.write = HalcyraWriteOrder(memory, sessionProtocol, type2Device, addresses);
    }
    if (verify) plan.verify = addresses;
    return plan;
}

std::vector<u32> HalcyraBaudrates(bool riscv, bool serialPort, u32 clockFrequency,
                                  const std::function<bool(u32)>& linkSupports)
{
    std::vector<u32> candidates;
    // A clock of 32000000 Hz gives a ceiling of 2000000, which keeps the fast rates from 500000 to
    // 2000000 and drops 2500000 and above.
    u32 ceiling = clockFrequency / CLOCK_PER_BIT;
    if (riscv) {
        if (serialPort) ceiling = SERIAL_PORT_CEILING;
        candidates.assign(std::begin(RISCV_RATES), std::end(RISCV_RATES));
    } else {
        candidates = GetCOMBaudrateList(serialPort);
        if (!serialPort) candidates.insert(candidates.end(), std::begin(FAST_LINK_RATES), std::end(FAST_LINK_RATES));
    }
    std::vector<u32> rates;
    for (u32 rate : candidates) {
        if (rate <= ceiling && linkSupports(rate)) rates.push_back(rate);
    }
    return rates;
}
