/*
 * Keeps a device's memory map as a list of areas plus a list of erase blocks, and answers
 * questions about addresses, area types and address ranges from them. Address lookups go through
 * FindArea, while lookups by type go through GetAreaAddress, which turns the matching areas into a
 * span. The range operations build on both: they filter ranges to usable areas, widen them to
 * units, then merge and cut them where the area type changes. The image functions combine those
 * ranges with the data a HexBuffer holds. The map must be filled before any query, because an
 * empty one answers with zeros, empty lists or null.
 */
#include "api/MemoryInfo.h"

#include <algorithm>
#include <cstring>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/HexBuffer.h"

namespace {

// The last address of an area, in 32 bits: an area of size 0 at address 0
// covers every address, one of size 0 elsewhere covers none.
u32 AreaEnd(const tag_QVL_MemoryAreaInfo& area)
{
    return area.start + area.size - 1;
}

// Both bounds are inclusive. An area whose end wraps below its start holds nothing: start
// 0xFFFFF000 with size 0x2000 ends at 0xFFF, so no address passes both tests.
bool Holds(const tag_QVL_MemoryAreaInfo& area, u32 address)
{
    return area.start <= address && address <= AreaEnd(area);
}

// A result of 0 means the area does not support the operation, and callers skip it on that. Any,
// like every value without a case, gives 1, so it accepts an area whatever its units are.
u32 UnitOf(const tag_QVL_MemoryAreaInfo& area, u32 condition)
{
    switch (condition) {
    case MemoryInfo::Erase: return area.eraseUnit;
    case MemoryInfo::Write: return area.writeUnit;
    case MemoryInfo::Read: return area.readUnit;
    case MemoryInfo::Sum: return area.checksumUnit;
    default: return 1;
    }
}

bool IsVisible(const tag_QVL_MemoryAreaInfo& area)
{
    return (area.attribute & AREA_ATTR_INTERNAL) == 0;
}

// The 32-bit additive checksum kind.
constexpr u32 CHECKSUM_ADD32 = 1;

// Where the units of an area are counted from.
u32 GridBase(const tag_QVL_MemoryAreaInfo& area, MemoryInfo::UnitGrid grid)
{
    return grid == MemoryInfo::UnitGrid::FromAreaStart ? area.start : 0;
}

bool InSeries(u32 type, u32 first, u32 count)
{
    return type >= first && type < first + count;
}

}  // namespace

// Only type and name are filled in; address, size, units and attribute stay 0 for the caller to
// set. Added as it is, the record would span the whole address space, since size 0 at address 0
// ends at 0xFFFFFFFF.
tag_QVL_MemoryAreaInfo MemoryInfo::CreateMemoryArea(u32 type, u32 protocolCode)
{
    tag_QVL_MemoryAreaInfo area;
    std::memset(&area, 0, sizeof area);
    area.type = type;
    const bool mram = protocolCode == 44 || protocolCode == 50 || protocolCode == 80;
    string_CopyTo(GetAreaDisplayName(type, mram), area.name, sizeof area.name, false);
    return area;
}

void MemoryInfo::RemoveArea(u32 type)
{
    std::erase_if(areas_, [type](const tag_QVL_MemoryAreaInfo& a) { return a.type == type; });
}

void MemoryInfo::AddBlockInfo(u16 number, u32 first, u32 last)
{
    blocks_.push_back(BlockInfo{number, first, last});
}

std::string MemoryInfo::GetAreaDisplayName(u32 type, bool mram)
{
    const char* memory = mram ? "MRAM" : "Flash";
    if (IsCodeFlash(type) || IsDataFlash(type)) {
        const bool code = IsCodeFlash(type);
        // The number in the name is the position of the type's highest set bit, with data flash
        // types first shifted down by four. A code type of 4 takes two shifts to reach 1, so n
        // ends at 3; a data type of 0x20 becomes 2 and gives 2.
        u32 bits = code ? type : type >> 4;
        u32 n = 1;
        while ((bits >>= 1) != 0) ++n;
        return string_Format("%s %s %u", code ? "Code" : "Data", memory, n);
    }
    if (IsUserBoot(type)) return string_Format("User Boot Area %u", type - AREA_USER_BOOT_1 + 1);
    if (type == AREA_DATA_FLASH_2_ALIAS) return "Data Flash 2";
    if (InSeries(type, AREA_CONFIG, 8)) return string_Format("Config Area %u", type - AREA_CONFIG + 1);
    if (type == AREA_SECURITY) return "Security Setting";
    if (IsConfigOtpArea(type)) return string_Format("Config OTP Area %u", type - AREA_CONFIG_OTP + 1);
    if (IsBlockProtection(type)) return string_Format("Block Protection %u", type - AREA_BLOCK_PROTECTION + 1);
    if (IsConfigOtpSelectableArea(type))
        return string_Format("Config OTP Selectable Area %u", type - AREA_CONFIG_OTP_SELECTABLE + 1);
    if (type == AREA_PRODUCT_INFO) return "Product Info";
    if (InSeries(type, AREA_ERASE_COUNTER, 8)) return string_Format("Erase Counter %u", type - AREA_ERASE_COUNTER + 1);
    if (type == AREA_SELECT_OPTIONS) return "Flash Options";
    if (type == AREA_SELECT_USER_KEYS) return "User Keys";
    if (type == AREA_EXTERNAL_FLASH) return "External Flash 1";
    if (IsSipFlash(type)) return string_Format("SiP Flash Area %u", type - AREA_SIP_FLASH_1 + 1);
    return "Unknown Area";
}

void MemoryInfo::Clear()
{
    blocks_.clear();
    areas_.clear();
}

// The result points into areas_, so it is valid only until the list is next changed by AddArea,
// RemoveArea, Clear or an assignment. Callers must handle null for an address in no area.
const tag_QVL_MemoryAreaInfo* MemoryInfo::FindArea(u32 address) const
{
    for (const auto& area : areas_)
        if (Holds(area, address)) return &area;
    return nullptr;
}

// Returns a copy, which stays usable after the map changes, unlike the pointer from FindArea.
std::optional<tag_QVL_MemoryAreaInfo> MemoryInfo::GetAreaInfo(u32 address) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    if (area == nullptr) return std::nullopt;
    return *area;
}

std::optional<u32> MemoryInfo::GetLookupEnd(u32 address) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    if (area == nullptr) return std::nullopt;
    u32 last = AreaEnd(*area);
    // An area listed earlier holds none of the addresses up to `address`, so
    // it takes the lookups over from its start on.
    for (const tag_QVL_MemoryAreaInfo* earlier = areas_.data(); earlier != area; ++earlier) {
        // Holds on its own start filters out areas that cover nothing. Each cut lowers `last`, so
        // the nearest earlier-listed start wins whatever the order. With 0x1000 to 0x1FFF found
        // and 0x1800 to 0x18FF listed before it, a lookup at 0x1000 ends at 0x17FF. The start is
        // above `address`, so subtracting 1 cannot wrap.
        if (earlier->start > address && earlier->start <= last && Holds(*earlier, earlier->start)) {
            last = earlier->start - 1;
        }
    }
    return last;
}

// Gives 0 where no area holds the address, which is the same answer as for an area whose type is
// 0. Code that must tell them apart asks FindArea as well, as SplitArea does.
u32 MemoryInfo::GetAreaType(u32 address) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    return area != nullptr ? area->type : 0;
}

u32 MemoryInfo::GetWriteUnit(u32 address) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    return area != nullptr ? area->writeUnit : 0;
}

u32 MemoryInfo::GetEraseUnit(u32 address) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    return area != nullptr ? area->eraseUnit : 0;
}

u32 MemoryInfo::GetAttribute(u32 address) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    return area != nullptr ? area->attribute : 0;
}

// A 0 covers two cases, no area at the address and an area without that unit.
// GetAlignedAddressRange relies on this to drop both with one test.
u32 MemoryInfo::GetAlignmentSize(u32 address, u32 condition) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    return area != nullptr ? UnitOf(*area, condition) : 0;
}

// The first block in the order added wins if blocks overlap. `number` is left untouched when the
// result is false, so it must not be read then.
bool MemoryInfo::GetBlockNumber(u32 address, u32& number) const
{
    for (const auto& block : blocks_) {
        if (block.first <= address && address <= block.last) {
            number = block.number;
            return true;
        }
    }
    return false;
}

bool MemoryInfo::GetBlockInfo(u32 number, Address& span) const
{
    for (const auto& block : blocks_) {
        if (block.number == number) {
            span = Address{block.first, block.last};
            return true;
        }
    }
    return false;
}

AddressRange MemoryInfo::GetAreaAddress(u32 type, u32 condition) const
{
    AddressRange spans;
    const tag_QVL_MemoryAreaInfo* first = nullptr;
    for (const auto& area : areas_) {
        // Skips areas of other types, areas that lack the unit asked for, and areas whose end
        // wraps, which would otherwise enter the list as reversed pairs.
        if (area.type != type || UnitOf(area, condition) == 0 || AreaEnd(area) < area.start) continue;
        if (first == nullptr) first = &area;
        spans.AddTail(area.start, AreaEnd(area));
    }
    spans.Rebuild();
    if (spans.GetCount() <= 1) return spans;
    // Areas of one type that do not join up: report the span of the first one.
    AddressRange kept;
    // "First" means first in list order, not lowest in address. With areas of one type listed at
    // 0x4000 to 0x4FFF and then 0x0 to 0xFFF, the span kept is 0x4000 to 0x4FFF. `first` is set
    // here, because more than one span means at least one area was accepted.
    for (const Address& span : spans.GetList())
        if (span.start <= first->start && first->start <= span.end) kept.AddTail(span);
    return kept;
}

const std::vector<u32>& MemoryInfo::WholeDeviceTypes()
{
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<u32> types = [] {
        std::vector<u32> t = {AREA_CODE_FLASH_1, AREA_CODE_FLASH_2, AREA_CODE_FLASH_3, AREA_CODE_FLASH_4,
                              AREA_DATA_FLASH_1, AREA_DATA_FLASH_2, AREA_DATA_FLASH_3, AREA_DATA_FLASH_4,
                              AREA_USER_BOOT_1,  AREA_USER_BOOT_2};
        for (u32 n = 0; n < 8; ++n) t.push_back(AREA_CONFIG + n);
        for (u32 n = 0; n < 8; ++n) t.push_back(AREA_CONFIG_OTP_SELECTABLE + n);
        for (u32 n = 0; n < 8; ++n) t.push_back(AREA_CONFIG_OTP + n);
        t.push_back(AREA_SECURITY);
        for (u32 n = 0; n < 4; ++n) t.push_back(AREA_BLOCK_PROTECTION + n);
        t.push_back(AREA_PRODUCT_INFO);
        for (u32 n = 0; n < 8; ++n) t.push_back(AREA_ERASE_COUNTER + n);
        t.push_back(AREA_EXTERNAL_FLASH);
        t.push_back(AREA_SIP_FLASH_1);
        t.push_back(AREA_SIP_FLASH_2);
        return t;
    }();
    return types;
}

// The two broad selectors give the same ranges here; they differ only in ContainsOptionArea and
// ContainsUserKeyArea. Any other selector must be one of the whole-device types, or the list comes
// back empty.
AddressRange MemoryInfo::AreaToAddressList(u32 selector, u32 condition) const
{
    AddressRange result;
    const auto& whole = WholeDeviceTypes();
    if (selector == AREA_SELECT_ALL || selector == AREA_SELECT_MEMORY) {
        for (u32 type : whole) result.AddTail(GetAreaAddress(type, condition));
    } else if (std::find(whole.begin(), whole.end(), selector) != whole.end()) {
        result.AddTail(GetAreaAddress(selector, condition));
    }
    result.Sort(true);
    return result;
}

// Types come out in the order of their first accepted area, each once, even when several areas
// share a type.
std::vector<u32> MemoryInfo::GetAllAreas(u32 condition) const
{
    std::vector<u32> types;
    for (const auto& area : areas_) {
        if (UnitOf(area, condition) == 0) continue;
        if (std::find(types.begin(), types.end(), area.type) == types.end()) types.push_back(area.type);
    }
    return types;
}

std::string MemoryInfo::GetAreaName(u32 type) const
{
    // The length is bounded by the field size because a name that fills the whole field has no
    // terminator.
    for (const auto& area : areas_)
        if (area.type == type) return std::string(area.name, strnlen(area.name, sizeof area.name));
    return std::string();
}

u32 MemoryInfo::GetVisibleAreaCount() const
{
    return static_cast<u32>(std::count_if(areas_.begin(), areas_.end(), IsVisible));
}

// Exactly 64 visible areas still give 64, while 65 give 0, matching what GetMemoryInfo returns for
// the same map.
u8 MemoryInfo::GetAreaNum() const
{
    u32 count = GetVisibleAreaCount();
    return count > MAX_VISIBLE_AREAS ? 0 : static_cast<u8>(count);
}

u32 MemoryInfo::GetMemoryInfo(tag_QVL_MemoryAreaInfo* records) const
{
    u32 n = 0;
    for (const auto& area : areas_) {
        if (!IsVisible(area)) continue;
        // The limit is tested after the visibility check and before the write, so internal areas
        // following the 64th visible one do no harm and records[64] is never touched.
        if (n == MAX_VISIBLE_AREAS) return 0;
        records[n++] = area;
    }
    return n;
}

bool MemoryInfo::HasLockbit() const
{
    return std::any_of(areas_.begin(), areas_.end(),
                       [](const tag_QVL_MemoryAreaInfo& a) { return (a.attribute & AREA_ATTR_LOCK_BITS) != 0; });
}

// Type, start, size, write unit and erase unit must match. Read unit, checksum unit, attribute and
// name are not compared, so areas that differ only in those count as equal.
bool MemoryInfo::CompareArea(const tag_QVL_MemoryAreaInfo& other) const
{
    return std::any_of(areas_.begin(), areas_.end(), [&other](const tag_QVL_MemoryAreaInfo& a) {
        return Holds(a, other.start) && a.type == other.type && a.start == other.start && a.size == other.size &&
               a.writeUnit == other.writeUnit && a.eraseUnit == other.eraseUnit;
    });
}

// Once the counts agree, each visible area of the other map needs a match somewhere in this one,
// so the order of the two lists does not matter.
bool MemoryInfo::CompareMemoryInfo(const MemoryInfo& other) const
{
    const u32 count = GetAreaNum();
    if (count != other.GetAreaNum()) return false;
    u32 compared = 0;
    for (const auto& area : other.areas_) {
        if (compared == count) break;
        if (!IsVisible(area)) continue;
        if (!CompareArea(area)) return false;
        ++compared;
    }
    return true;
}

AddressRange MemoryInfo::FilterAddress(const AddressRange& ranges, u32 condition) const
{
    return ranges.Intersect(AreaToAddressList(AREA_SELECT_MEMORY, condition));
}

// Each end is rounded with the unit and grid of the area that holds it, so a range may begin and
// end in areas with different units. With unit 0x100, 0x1010 to 0x1023 becomes 0x1000 to 0x10FF.
// Counting from an area start of 0x1100 with unit 0x400, address 0x1250 rounds down to 0x1100,
// where counting from zero would give 0x1000.
AddressRange MemoryInfo::GetAlignedAddressRange(const AddressRange& ranges, u32 condition, u32 low, u32 high,
                                                UnitGrid grid) const
{
    AddressRange kept;
    for (const Address& r : ranges.GetList()) {
        const u32 startUnit = GetAlignmentSize(r.start, condition);
        const u32 endUnit = GetAlignmentSize(r.end, condition);
        // This must come before the FindArea calls below: a unit other than 0 proves that an area
        // holds the address, so their results can be dereferenced.
        if (startUnit == 0 || endUnit == 0) continue;
        const u32 startBase = GridBase(*FindArea(r.start), grid);
        const u32 endBase = GridBase(*FindArea(r.end), grid);
        const u32 s = std::max(startBase + AlignedStartAddress(r.start - startBase, startUnit), low);
        // The sum is formed in 64 bits because the end of a unit near the top of the address space
        // can pass 0xFFFFFFFF; the next line caps it there and at `high`.
        const u64 alignedEnd = u64{endBase} + AlignedEndAddress(r.end - endBase, endUnit);
        const u32 e = static_cast<u32>(std::min<u64>(std::min<u64>(alignedEnd, 0xFFFFFFFFu), high));
        // Clamping to the window can leave nothing of a range, which then shows as s > e and is
        // dropped.
        if (s <= e) kept.AddTail(s, e);
    }
    // Widened neighbours can overlap, touch or run across area types, so the list is merged and
    // cut again before it is returned.
    return NormalizeAddressRange(kept);
}

AddressRange MemoryInfo::AlignedWriteUnit(const AddressRange& ranges, u32 low, u32 high) const
{
    return GetAlignedAddressRange(ranges, Write, low, high);
}

AddressRange MemoryInfo::AlignedEraseUnit(const AddressRange& ranges, u32 low, u32 high) const
{
    return GetAlignedAddressRange(ranges, Erase, low, high);
}

// Filtering comes first, so only addresses in areas that support the operation are widened. The
// result can reach beyond the ranges passed in, out to the edges of their units.
AddressRange MemoryInfo::GetOperableAddressRange(const AddressRange& ranges, u32 condition) const
{
    return GetAlignedAddressRange(FilterAddress(ranges, condition), condition, 0, 0xFFFFFFFF);
}

AddressRange MemoryInfo::NormalizeAddressRange(const AddressRange& ranges) const
{
    // Merging works on a copy, and has to precede SplitArea, since merging afterwards could join
    // pieces that were just cut apart.
    AddressRange merged(ranges);
    merged.Rebuild();
    return SplitArea(merged);
}

AddressRange MemoryInfo::SplitArea(const AddressRange& ranges) const
{
    // Each cut moves the start of the rest past the end of an area type's
    // span, so the loop ends for any area list, overlapping ones included.
    AddressRange result;
    for (const Address& range : ranges.GetList()) {
        Address rest = range;
        for (;;) {
            const u32 startType = GetAreaType(rest.start);
            const u32 endType = GetAreaType(rest.end);
            // Only the types at the two ends are compared. The null check stops a start outside
            // any area from being treated as an area of type 0.
            if (startType == endType || FindArea(rest.start) == nullptr) break;
            const AddressRange span = GetAreaAddress(startType, Any);
            if (span.IsEmpty()) break;
            const Address& s = span.GetList().front();
            // Cutting is allowed only if the span holds the start and ends before the range does.
            // That keeps the rest non-empty and s.end + 1 from wrapping. With a span of 0x0 to
            // 0xFFFF, the range 0x8000 to 0x107FF yields 0x8000 to 0xFFFF and leaves 0x10000 to
            // 0x107FF.
            if (rest.start < s.start || rest.start > s.end || s.end >= rest.end) break;
            result.AddTail(rest.start, s.end);
            rest.start = s.end + 1;
        }
        result.AddTail(rest);
    }
    return result;
}

// Cuts a span into chunks that end on erase unit boundaries. With unit 0x1000 and chunk size
// 0x4000, the span 0x800 to 0x9FFF gives 0x800 to 0x3FFF, 0x4000 to 0x7FFF and 0x8000 to 0x9FFF.
// The first is shorter because its size is counted from the start of the unit that holds 0x800.
AddressRange MemoryInfo::SplitEraseUnit(const Address& span, u32 chunkSize) const
{
    AddressRange result;
    u32 b = span.start;
    for (;;) {
        const u32 d = AlignedStartAddress(b, GetEraseUnit(b));
        const u64 chunkEnd = static_cast<u64>(d) + chunkSize - 1;
        // Never behind b, so every chunk moves on even where no area holds f.
        u32 f = chunkEnd < span.end ? static_cast<u32>(chunkEnd) : span.end;
        f = std::max(f, b);
        const u32 g = AlignedEndAddress(f, GetEraseUnit(f));
        // Leaving before the chunk is added lets the last one end at span.end instead of at the
        // end of its unit, and keeps g + 1 from wrapping at the top of the address space.
        if (g >= span.end) break;
        result.AddTail(b, g);
        b = g + 1;
    }
    result.AddTail(b, span.end);
    return result;
}

// True means at least one range is unacceptable: reversed, with an end in no area, with ends of
// different types, or starting in an internal area. Types are compared rather than areas, so a
// range may cross between neighbouring areas of one type. An empty list gives false.
bool MemoryInfo::IsStrideOverArea(const AddressRange& ranges) const
{
    for (const Address& r : ranges.GetList()) {
        // A reversed pair is no span inside an area: its size wraps, and
        // the engines refuse it here with the code of a misplaced range.
        if (r.start > r.end) return true;
        const tag_QVL_MemoryAreaInfo* first = FindArea(r.start);
        const tag_QVL_MemoryAreaInfo* last = FindArea(r.end);
        if (first == nullptr || last == nullptr || first->type != last->type) return true;
        if (!IsVisible(*first)) return true;
    }
    return false;
}

bool MemoryInfo::IsStrideOverArea(u32 start, u32 end) const
{
    AddressRange range;
    range.AddTail(start, end);
    return IsStrideOverArea(range);
}

bool MemoryInfo::IsAlignedUnitSize(const AddressRange& ranges, u32 condition, UnitGrid grid) const
{
    for (const Address& r : ranges.GetList()) {
        const tag_QVL_MemoryAreaInfo* first = FindArea(r.start);
        const tag_QVL_MemoryAreaInfo* last = FindArea(r.end);
        if (first == nullptr || last == nullptr) return false;
        if (!CheckAlign(u64{r.start} - GridBase(*first, grid), UnitOf(*first, condition))) return false;
        // The address after the end is what must fall on the grid: with unit 0x400, 0x800 to 0xFFF
        // passes because 0x1000 is a multiple. The 64-bit sum lets a range ending at 0xFFFFFFFF be
        // tested as 0x100000000 instead of 0.
        if (!CheckAlign(u64{r.end} + 1 - GridBase(*last, grid), UnitOf(*last, condition))) return false;
    }
    return true;
}

bool MemoryInfo::IsAlignedWriteUnitSize(const AddressRange& ranges) const
{
    return IsAlignedUnitSize(ranges, Write, UnitGrid::FromZero);
}

bool MemoryInfo::IsAlignedEraseUnitSize(const AddressRange& ranges, UnitGrid grid) const
{
    return IsAlignedUnitSize(ranges, Erase, grid);
}

// Moves the ranges whose start lies in a matching area type out of `ranges` and returns them. A
// range is judged by its start alone and moves whole, so one that crosses area types should be
// split beforehand.
AddressRange MemoryInfo::ExtractRange(AddressRange& ranges, bool (*predicate)(u32 type)) const
{
    AddressRange extracted;
    for (const Address& r : ranges.GetList())
        if (predicate(GetAreaType(r.start))) extracted.AddTail(r);
    // Removal waits for a second pass because it changes the list that the first loop walks.
    for (const Address& r : extracted.GetList()) ranges.RemoveAddress(r.start, r.end);
    extracted.Rebuild();
    return extracted;
}

AddressRange MemoryInfo::ExtractConfigRange(AddressRange& ranges) const
{
    return ExtractRange(ranges, IsConfigArea);
}

AddressRange MemoryInfo::ExtractConfigOTPRange(AddressRange& ranges) const
{
    return ExtractRange(ranges, IsConfigOtpArea);
}

AddressRange MemoryInfo::ExtractExternalMemoryRange(AddressRange& ranges) const
{
    return ExtractRange(ranges, IsExternalMemoryArea);
}

bool MemoryInfo::_IsFillTarget(u32 address, u32 flags) const
{
    const tag_QVL_MemoryAreaInfo* area = FindArea(address);
    if (area == nullptr) return false;
    // User boot follows the code flash flag. Areas that are neither this nor data flash share
    // FILL_OTHER, and an address in no area is never a target.
    if (IsCodeFlash(area->type) || IsUserBoot(area->type)) return (flags & FILL_CODE_FLASH) != 0;
    if (IsDataFlash(area->type)) return (flags & FILL_DATA_FLASH) != 0;
    return (flags & FILL_OTHER) != 0;
}

bool MemoryInfo::IsCodeFlash(u32 type)
{
    return type == AREA_CODE_FLASH_1 || type == AREA_CODE_FLASH_2 || type == AREA_CODE_FLASH_3 ||
           type == AREA_CODE_FLASH_4;
}

bool MemoryInfo::IsDataFlash(u32 type)
{
    return type == AREA_DATA_FLASH_1 || type == AREA_DATA_FLASH_2 || type == AREA_DATA_FLASH_3 ||
           type == AREA_DATA_FLASH_4;
}

bool MemoryInfo::IsUserBoot(u32 type)
{
    return type == AREA_USER_BOOT_1 || type == AREA_USER_BOOT_2;
}

// Covers all three config series, so ExtractConfigRange also takes the OTP ranges. To get those
// separately, ExtractConfigOTPRange has to run first.
bool MemoryInfo::IsConfigArea(u32 type)
{
    return InSeries(type, AREA_CONFIG, 8) || IsConfigOtpArea(type) || IsConfigOtpSelectableArea(type);
}

bool MemoryInfo::IsConfigOtpArea(u32 type)
{
    return InSeries(type, AREA_CONFIG_OTP, 8);
}

bool MemoryInfo::IsConfigOtpSelectableArea(u32 type)
{
    return InSeries(type, AREA_CONFIG_OTP_SELECTABLE, 8);
}

bool MemoryInfo::IsSecurityArea(u32 type)
{
    return type == AREA_SECURITY;
}

bool MemoryInfo::IsBlockProtection(u32 type)
{
    return InSeries(type, AREA_BLOCK_PROTECTION, 4);
}

bool MemoryInfo::IsSipFlash(u32 type)
{
    return type == AREA_SIP_FLASH_1 || type == AREA_SIP_FLASH_2;
}

bool MemoryInfo::IsExternalMemoryArea(u32 type)
{
    return type == AREA_EXTERNAL_FLASH;
}

// AREA_SELECT_MEMORY is left out on purpose of the test: it selects addresses, while options and
// user keys are held by the image apart from them.
bool MemoryInfo::ContainsOptionArea(u32 selector)
{
    return selector == AREA_SELECT_ALL || selector == AREA_SELECT_OPTIONS;
}

bool MemoryInfo::ContainsUserKeyArea(u32 selector)
{
    return selector == AREA_SELECT_ALL || selector == AREA_SELECT_USER_KEYS;
}

// Shared walk of the three list functions, which differ only in `dataOf`, called for ranges that
// are not fill targets. Results are appended in input order and not merged across ranges.
template <class DataOf>
AddressRange MemoryInfo::CollectAddressList(const AddressRange& ranges, u32 flags, DataOf dataOf) const
{
    AddressRange result;
    for (const Address& r : ranges.GetList()) {
        if (_IsFillTarget(r.start, flags))
            result.AddTail(r);
        else
            result.AddTail(dataOf(r));
    }
    return result;
}

AddressRange MemoryInfo::GetAddressList(const HexBuffer& image, const AddressRange& ranges, u32 flags,
                                        UnitGrid grid) const
{
    return CollectAddressList(ranges, flags, [&](const Address& r) {
        // The range itself serves as the clamp window, so widening to write units never reaches
        // outside what was asked for.
        return GetAlignedAddressRange(image.GetDataRange(r.start, r.end), Write, r.start, r.end, grid);
    });
}

// Rounds to the caller's unit instead of the areas' own. UnitGrid is a scoped enum that no integer
// converts to, so a plain number as last argument picks this overload.
AddressRange MemoryInfo::GetAddressList(const HexBuffer& image, const AddressRange& ranges, u32 flags, u32 unit) const
{
    return CollectAddressList(ranges, flags,
                              [&](const Address& r) { return image.GetAlignedDataRange(r.start, r.end, unit); });
}

AddressRange MemoryInfo::GetAddressListNoAlignedWriteUnit(const HexBuffer& image, const AddressRange& ranges,
                                                          u32 flags) const
{
    return CollectAddressList(ranges, flags, [&](const Address& r) { return image.GetDataRange(r.start, r.end); });
}

u32 MemoryInfo::CalcHexChecksum(const HexBuffer& image, u32 kind, u32 areaType, u32, u32* sum) const
{
    const AddressRange span = GetAreaAddress(areaType, Write);
    // GetAreaAddress already reduces separate spans to one, so this mainly catches a type without
    // a writable area. `sum` is written only on success.
    if (span.GetCount() != 1) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    const Address& s = span.GetList().front();
    u32 value = 0;
    const u32 result = image.CalcChecksum(kind, s.start, s.end, value);
    if (result != 0) return result;
    if (kind == CHECKSUM_ADD32) {
        // In 64 bits: a span above 2 GiB must not wrap the padded size to 0.
        const u64 size = u64{s.end} - s.start + 1;
        // The padded size starts at 64 KiB for code flash and 8 KiB otherwise, and doubles until
        // the span fits. A code span of 0x18000 pads to 0x20000, so the missing 0x8000 bytes add
        // 0x8000 * 0xFF = 0x7F8000. The total wraps at 32 bits.
        u64 padded = IsCodeFlash(areaType) ? 0x10000 : 0x2000;
        while (padded < size) padded *= 2;
        value += static_cast<u32>((padded - size) * 0xFF);
    }
    *sum = value;
    return result;
}

bool MemoryInfo::HasAreaData(const HexBuffer& image, u32 selector, u32 flags) const
{
    if (ContainsUserKeyArea(selector) && !image.GetUserKeys().empty()) return true;
    // A consolidated image (ROM mode) carries its option data even without option types.
    if (ContainsOptionArea(selector) && (!image.GetAvailableOptionType().empty() || image.IsROMMode())) return true;
    const AddressRange ranges = AreaToAddressList(selector, Any);
    for (const Address& r : ranges.GetList()) {
        const u32 type = GetAreaType(r.start);
        // A fill flag answers yes without looking at the image, but only for areas the map really
        // has, since the ranges come from it. The blank check is left for the remaining cases.
        if (IsCodeFlash(type) && (flags & FILL_CODE_FLASH) != 0) return true;
        if (IsDataFlash(type) && (flags & FILL_DATA_FLASH) != 0) return true;
        if (!image.IsBlank(r.start, r.end)) return true;
    }
    return false;
}
