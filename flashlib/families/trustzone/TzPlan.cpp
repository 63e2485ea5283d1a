/*
 * Decides which steps a combined procedure runs, in which order and over which addresses.
 * FirstPhase yields the boundary and key options; Main then lists erase, data, configuration,
 * certificate and flag steps, followed by checksums and the lifecycle state. Both work from one
 * Request: its mask switches kinds of step on, and its image decides whether an option group gets
 * a step at all. Main trims ranges with the boundaries held in Device, so these must be the ones
 * in force once the first phase has run.
 */
#include "families/trustzone/TzPlan.h"

#include <algorithm>
#include <cstdint>

#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/trustzone/TzDevice.h"
#include "families/trustzone/TzOptionSections.h"
#include "image/HexBuffer.h"
#include "image/OptBuffer.h"

namespace TzPlan {

namespace {

using Types = std::vector<u32>;
using s64 = std::int64_t;

const Types BOUNDARY = {opttype::PARTITION_SIZES};
const Types DLM_KEYS = {opttype::SECKEY,           opttype::NONSECKEY,          opttype::RMAKEY,
                        opttype::AL2KEY,           opttype::AL1KEY,             opttype::OEMROOTPUBLICKEY,
                        opttype::OEMROOTPUBLICKEY1, opttype::OEMROOTPUBLICKEY1 + 1, opttype::OEMROOTPUBLICKEY1 + 2};
const Types PZ_KEY_FLAGS = {TzOption::RMAKEYFLAGS, TzOption::AL2KEYFLAGS, TzOption::AL1KEYFLAGS};
const Types PZ_KEYS = {opttype::RMAKEY,  opttype::RMAKEY1, opttype::RMAKEY1 + 1, opttype::RMAKEY1 + 2,
                       opttype::AL2KEY,  opttype::AL2KEY1, opttype::AL2KEY1 + 1, opttype::AL2KEY1 + 2,
                       opttype::AL1KEY,  opttype::AL1KEY1, opttype::AL1KEY1 + 1, opttype::AL1KEY1 + 2,
                       opttype::OEMROOTPUBLICKEY, opttype::OEMROOTPUBLICKEY1, opttype::OEMROOTPUBLICKEY1 + 1,
                       opttype::OEMROOTPUBLICKEY1 + 2};
const Types CERTIFICATES = {TzOption::CODECERT, TzOption::KEYCERT};
const Types USER_BOOT_FLAGS = {TzOption::USERBOOTFLAGS};
const Types STATE = {opttype::DLM_STATE};

struct Groups {
    // Each inner list becomes a write and verify pair of its own, in list order; this is how ORVPZ
    // gets its key flags handled before the keys.
    std::vector<Types> firstPhaseKeys;
    // Written with mode 3 ahead of the encrypted write. Its types appear in closing as well, which
    // is where they are verified.
    Types beforeSecureFactory;
    Types closing;
    // Inclusive ranges of the configuration area that PlainData writes ahead of the keys. With
    // TZ_CODE_44 the LYXTZ range 0x02E07620 to 0x02E0769F spans 128 bytes; with its other codes it
    // spans 8. LYXTZ_B has none, so that early write never occurs there.
    std::vector<Address> fixedConfig;
};

Groups GroupsOf(const Device& device)
{
    switch (device.engine) {
    case Engine::LYXTZ:
        return {{DLM_KEYS},
                {TzOption::SECURITY, opttype::PROTECTION, TzOption::CPUFLAGS},
                {TzOption::SECURITY, opttype::PROTECTION, TzOption::CPUFLAGS, TzOption::ARCCONFIG,
                 TzOption::LOCKBITOPT, opttype::SIPSTATUSREG, opttype::SIPPMR},
                {device.protocolCode == TZ_CODE_44 ? Address{0x02E07620, 0x02E0769F} : Address{0x2703008C, 0x27030093}}};
    case Engine::LYXTZ_B:
        return {{DLM_KEYS},
                {TzOption::SECURITY, opttype::PROTECTION},
                {TzOption::SECURITY, opttype::PROTECTION, TzOption::ARCCONFIG, TzOption::NVMPROTECTION},
                {}};
    case Engine::ORVPZ:
    default:
        return {{PZ_KEY_FLAGS, PZ_KEYS},
                {TzOption::SECURITY, opttype::PROTECTION},
                {TzOption::SECURITY, opttype::PROTECTION},
                {{0x86E00420, 0x86E0049F}, {0x86E30E30, 0x86E30E3F}, {0x86E30E50, 0x86E30E5F}}};
    }
}

bool HasAny(const HexBuffer& image, const Types& types)
{
    return std::any_of(types.begin(), types.end(), [&](u32 t) { return image.GetOptionSize(t) != 0; });
}

// The write of a group with the mask's write bit, its verify with the verify bit.
void OptionPair(std::vector<Step>& steps, const Request& r, const Types& group, u32 writeMode = 0)
{
    // One present type is enough to plan the whole group, so the step can also name types the
    // image lacks.
    if (!HasAny(*r.image, group)) return;
    if ((r.mask & PROCEDURE_WRITE_OPTIONS) != 0) steps.push_back({Step::WRITE_OPTION, {}, group, writeMode});
    if ((r.mask & PROCEDURE_VERIFY_OPTIONS) != 0) steps.push_back({Step::VERIFY_OPTION, {}, group, 0});
}

// The write and verify arguments let a caller write a range in several pieces and verify it once
// at the end; the mask must still ask for each.
void Memory(std::vector<Step>& steps, const Request& r, const AddressRange& range, bool write, bool verify)
{
    if (range.IsEmpty()) return;
    if (write && (r.mask & PROCEDURE_WRITE) != 0) steps.push_back({Step::WRITE, range, {}, 0});
    if (verify && (r.mask & PROCEDURE_VERIFY) != 0) steps.push_back({Step::READ_VERIFY, range, {}, 0});
}

// User keys follow the memory write and verify bits of the mask, not the option bits.
void UserKeys(std::vector<Step>& steps, const Request& r)
{
    if (r.image->GetUserKeys().empty()) return;
    if ((r.mask & PROCEDURE_WRITE) != 0) steps.push_back({Step::WRITE_USER_KEY, {}, {}, 0});
    if ((r.mask & PROCEDURE_VERIFY) != 0) steps.push_back({Step::VERIFY_USER_KEY, {}, {}, 0});
}

// A piece kept from `low` to `high` when that is not empty.
void Keep(AddressRange& out, s64 low, s64 high)
{
    // The ends are signed and 64 bits wide so that a cut which leaves nothing gives low > high. In
    // u32, a bound of 0 less 1 would wrap to 0xFFFFFFFF and keep everything.
    if (low <= high) out.AddTail(static_cast<u32>(low), static_cast<u32>(high));
}

void FilterLYXTZ(const Device& d, const Address& piece, const tag_QVL_MemoryAreaInfo& area, AddressRange& out)
{
    s64 kb;
    if (MemoryInfo::IsCodeFlash(area.type)) {
        kb = d.boundary[1];
    } else if (MemoryInfo::IsDataFlash(area.type)) {
        kb = d.boundary[2];
    } else if (MemoryInfo::IsSipFlash(area.type)) {
        kb = d.boundary[4];
    } else {
        out.AddTail(piece);
        return;
    }
    // The boundary counts up from the start of the area. Pieces with bit 28 clear keep what lies
    // below it, the others what lies from it on. For an area at 0x12000000 and 64 KB the bound is
    // 0x12010000, so a piece 0x12000000 to 0x1201FFFF shrinks to 0x12010000 to 0x1201FFFF.
    const s64 bound = s64{area.start} + kb * 1024;
    if ((piece.start & 0x10000000) == 0) {
        Keep(out, piece.start, std::min<s64>(piece.end, bound - 1));
    } else {
        Keep(out, std::max<s64>(piece.start, bound), piece.end);
    }
}

void FilterLYXTZ_B(const Device& d, const Address& piece, const tag_QVL_MemoryAreaInfo& area, AddressRange& out)
{
    if (!MemoryInfo::IsCodeFlash(area.type) && !MemoryInfo::IsConfigArea(area.type)) {
        out.AddTail(piece);
        return;
    }
    // Here the size counts from a fixed base, not from the area's start, and the configuration
    // area is cut by the same value as code flash. With boundary[1] = 512 a piece with bit 28
    // clear ends at 0x0407FFFF at the latest, and one with it set starts at 0x14080000 at the
    // earliest.
    const s64 size = s64{d.boundary[1]} * 1024;
    if ((piece.start & 0x10000000) == 0) {
        Keep(out, piece.start, std::min<s64>(piece.end, 0x04000000 + size - 1));
    } else {
        Keep(out, std::max<s64>(piece.start, 0x14000000 + size), piece.end);
    }
}

void FilterORVPZ(const Device& d, const Address& piece, const tag_QVL_MemoryAreaInfo& area, AddressRange& out)
{
    const s64 areaStart = area.start;
    const s64 areaEnd = areaStart + area.size - 1;
    const bool high = (piece.start & 0x80000000) != 0;
    if (MemoryInfo::IsCodeFlash(area.type)) {
        // In code flash the boundary counts down from the area's end. For an area 0x02000000 to
        // 0x020FFFFF and 256 KB, a low piece is kept up to 0x020BFFFF; a high piece keeps only the
        // last 256 KB of its area.
        const s64 secure = s64{d.boundary[1]} * 1024;
        if (!high) {
            Keep(out, piece.start, std::min<s64>(piece.end, areaEnd - secure));
        } else {
            Keep(out, std::max<s64>(piece.start, areaEnd - secure + 1), piece.end);
        }
    } else if (MemoryInfo::IsDataFlash(area.type)) {
        // Data flash is the mirror image: the boundary counts up from the area's start, high
        // pieces keep what lies below it and low pieces the rest.
        const s64 secure = s64{d.boundary[2]} * 1024;
        if (!high) {
            Keep(out, std::max<s64>(piece.start, areaStart + secure), piece.end);
        } else {
            Keep(out, piece.start, std::min<s64>(piece.end, areaStart + secure - 1));
        }
    } else {
        out.AddTail(piece);
    }
}

// Being a trust-zone code is not enough: under LYXTZ, TZ_CODE_40 and TZ_CODE_45 satisfy
// IsTrustZoneCode, yet their ranges pass uncut.
bool Filters(const Device& d)
{
    switch (d.engine) {
    case Engine::LYXTZ: return d.protocolCode == TZ_CODE_42 || d.protocolCode == TZ_CODE_44;
    case Engine::LYXTZ_B: return d.protocolCode == TZ_CODE_LYXTZ_B;
    case Engine::ORVPZ:
    default: return true;
    }
}

// ORVPZ qualifies whatever trustZone says; the other engines depend on that flag.
bool FamilyFeatures(const Device& d)
{
    return d.engine == Engine::ORVPZ || d.trustZone;
}

AddressRange EraseSteps(const Device& d, const Request& r, const AddressRange& data)
{
    const MemoryInfo& memory = *d.memory;
    // Erasing all memory makes the range and data erases below pointless, hence the early return.
    // PROCEDURE_ERASE_ALL arrives here only for devices without the family features, as Main plans
    // INITIALIZE for the others.
    if ((r.mask & (PROCEDURE_ERASE_ALL | PROCEDURE_ERASE_MEMORY)) != 0) {
        return RemoveInaccessible(d, memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Erase));
    }
    AddressRange erase;
    if ((r.mask & PROCEDURE_ERASE_RANGES) != 0) {
        erase.AddTail(memory.GetOperableAddressRange(RemoveInaccessible(d, r.working), MemoryInfo::Erase));
    }
    if ((r.mask & PROCEDURE_WRITE) != 0 && (r.option & 0x40) == 0) {
        erase.AddTail(memory.AlignedEraseUnit(data, 0, 0xFFFFFFFF));
    }
    erase.Rebuild();
    return erase;
}

// The configuration lists of one plan and the fixed range among them.
struct Split {
    AddressRange data;
    AddressRange config;
    AddressRange userBoot;
    AddressRange special;
};

Split SplitData(const Device& d, const Groups& groups, AddressRange data)
{
    const MemoryInfo& memory = *d.memory;
    Split s;
    s.config = memory.ExtractRange(data, MemoryInfo::IsConfigArea);
    if (d.engine == Engine::ORVPZ) s.userBoot = memory.ExtractRange(data, MemoryInfo::IsUserBoot);
    // Taken over after the extractions, so that it holds what they leave of the list.
    s.data = data;
    AddressRange fixed;
    for (const Address& a : groups.fixedConfig) fixed.AddTail(a);
    s.special = s.config.Intersect(fixed);
    return s;
}

// A single blank piece rules out the whole range. An empty range gives true, which is why the
// caller tests for that first.
bool NoBlankPiece(const HexBuffer& image, const AddressRange& range)
{
    for (const Address& a : range.GetList())
        if (image.IsBlank(a.start, a.end)) return false;
    return true;
}

void PlainData(const Device& d, const Request& r, const Split& s, std::vector<Step>& steps)
{
    const MemoryInfo& memory = *d.memory;
    Memory(steps, r, s.data, true, true);
    // The fixed configuration range goes ahead of the keys on its own, and
    // again with the rest of the configuration.
    const bool specialWanted = !s.special.IsEmpty() &&
                               NoBlankPiece(*r.image, s.special) && (r.mask & PROCEDURE_WRITE) != 0 &&
                               (d.engine == Engine::ORVPZ || r.image->GetOptionSize(TzOption::CODECERT) != 0);
    // Pushed directly because the range is widened to write units first and gets no verify of its
    // own; the verify of the full configuration list covers it later.
    if (specialWanted) steps.push_back({Step::WRITE, memory.AlignedWriteUnit(s.special, 0, 0xFFFFFFFF), {}, 0});
    const Groups groups = GroupsOf(d);
    if (d.engine == Engine::ORVPZ) {
        Memory(steps, r, s.userBoot, true, true);
        UserKeys(steps, r);
        OptionPair(steps, r, CERTIFICATES);
        // Works on a copy, since s.config must stay whole for the verify that ends this branch.
        AddressRange rest = s.config;
        rest.Sort(true);
        const AddressRange otp = memory.ExtractRange(rest, MemoryInfo::IsConfigOtpArea);
        const AddressRange selectable = memory.ExtractRange(rest, MemoryInfo::IsConfigOtpSelectableArea);
        // The configuration goes out in three parts, with the user boot flags written before the
        // OTP part, and is read back in one go once all of it is written.
        Memory(steps, r, rest, true, false);
        Memory(steps, r, selectable, true, false);
        OptionPair(steps, r, USER_BOOT_FLAGS);
        Memory(steps, r, otp, true, false);
        Memory(steps, r, s.config, false, true);
    } else {
        if (d.trustZone) UserKeys(steps, r);
        if (d.engine == Engine::LYXTZ && d.trustZone) OptionPair(steps, r, CERTIFICATES);
        Memory(steps, r, s.config, true, true);
    }
    OptionPair(steps, r, groups.closing);
}

// Takes the place of PlainData when the image carries secure factory data, so no plain write or
// read verify is planned. The security flags are split around the encrypted write: with flags
// 0x400020 on a wide device, mode 3 sets parameter 4 before it and mode 2 sets parameter 1 after
// it.
void SecureData(const Device& d, const Request& r, std::vector<Step>& steps)
{
    const HexBuffer& image = *r.image;
    const Groups groups = GroupsOf(d);
    const bool firstFlags = image.HasFlag(opttype::PROTECTION, 0x400000) ||
                            (d.engine == Engine::LYXTZ && image.GetOptionSize(TzOption::CPUFLAGS) != 0);
    if ((r.mask & PROCEDURE_WRITE_OPTIONS) != 0 && firstFlags) {
        steps.push_back({Step::WRITE_OPTION, {}, groups.beforeSecureFactory, 3});
    }
    if ((r.mask & PROCEDURE_WRITE) != 0) steps.push_back({Step::ENCRYPTED_WRITE, {}, {}, 0});
    if (FamilyFeatures(d)) UserKeys(steps, r);
    if (d.engine == Engine::ORVPZ || (d.engine == Engine::LYXTZ && d.trustZone)) OptionPair(steps, r, CERTIFICATES);
    if (d.engine == Engine::ORVPZ) OptionPair(steps, r, USER_BOOT_FLAGS);
    OptionPair(steps, r, groups.closing, 2);
}

}  // namespace

bool IsTrustZoneCode(u32 code)
{
    return code == TZ_CODE_40 || code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_45 ||
           code == TZ_CODE_ORVPZ || code == TZ_CODE_LYXTZ_B;
}

AddressRange RemoveInaccessible(const Device& d, const AddressRange& ranges)
{
    if (!Filters(d)) return ranges;
    AddressRange out;
    for (const Address& piece : ranges.GetList()) {
        // Only the start of a piece is looked up, so a piece has to lie within one area for the
        // cut to be right. WorkingRange refuses ranges that do not.
        const auto area = d.memory->GetAreaInfo(piece.start);
        if (!area) {
            out.AddTail(piece);
        } else if (d.engine == Engine::LYXTZ) {
            FilterLYXTZ(d, piece, *area, out);
        } else if (d.engine == Engine::LYXTZ_B) {
            FilterLYXTZ_B(d, piece, *area, out);
        } else {
            FilterORVPZ(d, piece, *area, out);
        }
    }
    return out;
}

u32 WorkingRange(const MemoryInfo& memory, const AddressRange& ranges, u32 option, AddressRange* working)
{
    *working = (option & AUTO_EVERY_AREA) != 0 ? memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Any)
                                               : memory.NormalizeAddressRange(ranges);
    // The range has already been stored when it is refused, so the caller must go by the result
    // code and not by the content of working.
    if (memory.IsStrideOverArea(*working)) return SetResult(qvlerr::INVALID_ADDRESS);
    return 0;
}

std::vector<Step> FirstPhase(const Device& d, const Request& r)
{
    std::vector<Step> steps;
    if (!FamilyFeatures(d)) return steps;
    // The boundary comes before any key group.
    OptionPair(steps, r, BOUNDARY);
    for (const Types& group : GroupsOf(d).firstPhaseKeys) OptionPair(steps, r, group);
    return steps;
}

MainPhase Main(const Device& d, const Request& r)
{
    const MemoryInfo& memory = *d.memory;
    const HexBuffer& image = *r.image;
    const bool secure = !image.GetSecureFactoryData().empty();
    // Write and verify lists keep what the boundaries hide: the device judges those writes.
    const AddressRange data = memory.GetAddressList(image, memory.FilterAddress(r.working, MemoryInfo::Write), r.option);
    const Split split = SplitData(d, GroupsOf(d), data);
    MainPhase plan;
    std::vector<Step>& steps = plan.steps;
    if ((r.option & AUTO_SKIP_ERASE) == 0) {
        // INITIALIZE stands in for the erase step, so the two never occur in one plan.
        const bool wholeDevice = (r.mask & PROCEDURE_ERASE_ALL) != 0 && FamilyFeatures(d);
        if (wholeDevice) {
            steps.push_back({Step::INITIALIZE, {}, {}, 0});
        } else if (d.engine != Engine::ORVPZ) {
            // ORVPZ does not get here: INITIALIZE is the only erasing step it is ever given.
            const AddressRange erase = EraseSteps(d, r, split.data);
            if (!erase.IsEmpty()) steps.push_back({Step::ERASE, erase, {}, 0});
        }
    }
    if (secure) {
        SecureData(d, r, steps);
    } else {
        PlainData(d, r, split, steps);
    }
    plan.outputChecksum = (r.mask & (PROCEDURE_DEVICE_CHECKSUM | PROCEDURE_IMAGE_CHECKSUM)) != 0;
    if (plan.outputChecksum) {
        const AddressRange sum = (r.option & AUTO_CHECKSUM_BY_AREA) != 0
                                     ? memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Sum)
                                     : memory.GetOperableAddressRange(r.working, MemoryInfo::Sum);
        if ((r.mask & PROCEDURE_DEVICE_CHECKSUM) != 0) {
            // Only the device sum is cut at the boundaries; the image sum covers the full range.
            steps.push_back({Step::DEVICE_CHECKSUM, RemoveInaccessible(d, sum), {}, 0});
        }
        if ((r.mask & PROCEDURE_IMAGE_CHECKSUM) != 0) steps.push_back({Step::IMAGE_CHECKSUM, sum, {}, 0});
    }
    // The state goes last, even behind the checksums, so that no other step of the plan has to run
    // in the new state. Images with secure factory data get no state step.
    if (!secure && FamilyFeatures(d) && image.GetOptionSize(opttype::DLM_STATE) != 0) {
        if ((r.mask & PROCEDURE_WRITE_OPTIONS) != 0) steps.push_back({Step::WRITE_STATE, {}, {}, 0});
        if ((r.mask & PROCEDURE_VERIFY_OPTIONS) != 0) steps.push_back({Step::VERIFY_STATE, {}, {}, 0});
    }
    return plan;
}

}  // namespace TzPlan
