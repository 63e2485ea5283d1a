/*
 * Decides whether host records are acceptable, reading their fields by offset, and builds the
 * adjusted copy of the information record. The checks leave the records unchanged and stop at the
 * first bad field. Their order matters: AreaRecordValid comes before InfoRecordValid, which takes
 * the RAM areas from the same area record and relies on their count. Inside a check, a count from
 * the record under test is compared with its maximum before the columns it governs are read.
 * WorkingInfoRecord does no range checks of its own.
 */
#include "mcu/McuCheck.h"

#include "mcu/McuResult.h"

namespace mcu {

namespace {

bool In(uint32_t value, uint32_t last) { return value <= last; }

// The first version knows the MCU series 0 to 4 and the core generations 0 to 2.
constexpr uint32_t kLastSeries = qmx::kFirstVersion ? 4 : 5;
constexpr uint32_t kLastCoreType = qmx::kFirstVersion ? 2 : 4;

// Areas of (start, end) columns: each bound within the limit, end not below start.
bool AreasValid(const uint8_t* p, uint32_t startCol, uint32_t endCol, uint32_t count, uint32_t limit)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = Le32(p, startCol + 4 * i);
        const uint32_t e = Le32(p, endCol + 4 * i);
        // Ends are inclusive, so start equal to end is an area of one byte. A count of 0 does not
        // get here and passes.
        if (s > limit || e > limit || e < s) {
            return false;
        }
    }
    return true;
}

bool BytesAtMost(const uint8_t* p, uint32_t col, uint32_t count, uint8_t last)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (p[col + i] > last) {
            return false;
        }
    }
    return true;
}

// Block groups: the last block must end within the limit; the end is
// computed without wrapping, so a group that wraps past 2^32 is refused.
bool GroupsValid(const uint8_t* p, uint32_t countField, uint32_t limit)
{
    const uint32_t count = Le32(p, countField);
    // The start column and the two factor columns lie 0x80 bytes apart, which is room for 32
    // values; a count past that would read the neighbouring column.
    if (count > area::kMaxGroups) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t s = Le32(p, countField + 4 + 4 * i);
        const uint64_t bytes = uint64_t(Le32(p, countField + 0x84 + 4 * i)) * Le32(p, countField + 0x104 + 4 * i);
        // Start 0xFFFF0000 with factors 0x10000 and 2 ends at 0x10000FFFF and is refused under any
        // 32-bit limit. Even the largest start and factors stay below 2^64. A group of zero bytes
        // needs just a start within the limit.
        if (s > limit || (bytes != 0 && s + bytes - 1 > limit)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool RangeCovered(uint32_t start, uint32_t size, const uint32_t* starts, const uint32_t* ends, uint32_t count)
{
    if (size == 0) {
        return true;
    }
    // Size 0 must be out of the way by now, as last would fall before start. A range running past
    // 0xFFFFFFFF keeps its true end in 64 bits and is reported as not covered.
    const uint64_t last = uint64_t(start) + size - 1;
    uint64_t cur = start;
    // Each pass moves past one area, so count + 1 passes settle it.
    for (uint32_t pass = 0; pass <= count; ++pass) {
        bool moved = false;
        // Moves cur forward through whichever area holds it, so the areas need not be sorted. With
        // areas 0x2000-0x2FFF and 0x1000-0x1FFF, and 0x1000 bytes from 0x1800, the first pass
        // moves cur to 0x2000 and the second finds the last byte, 0x27FF, in the first area.
        for (uint32_t i = 0; i < count; ++i) {
            if (cur >= starts[i] && cur <= ends[i]) {
                if (last <= ends[i]) {
                    return true;
                }
                // In 64 bits, an area ending at 0xFFFFFFFF puts cur at 0x100000000 instead of back
                // at 0.
                cur = uint64_t(ends[i]) + 1;
                moved = true;
            }
        }
        if (!moved) {
            return false;
        }
    }
    return false;
}

bool AreaRecordValid(const AreaRecord& record, uint32_t limit)
{
    const uint8_t* p = record.data();
    const uint32_t io = Le32(p, area::kIoCount);
    if (io > area::kMaxAreas || !AreasValid(p, area::kIoStart, area::kIoEnd, io, limit) ||
        !BytesAtMost(p, area::kIoEndian, io, 1)) {
        return false;
    }
    const uint32_t ram = Le32(p, area::kRamCount);
    if (ram > area::kMaxAreas || !AreasValid(p, area::kRamStart, area::kRamEnd, ram, limit)) {
        return false;
    }
    if (!In(Le32(p, area::kAddrA), limit) || !In(Le32(p, area::kAddrB), limit)) {
        return false;
    }
    if (!GroupsValid(p, area::kPfCount, limit) || !GroupsValid(p, area::kDfCount, limit)) {
        return false;
    }
    const uint32_t ex = Le32(p, area::kExCount);
    if (ex > area::kMaxAreas || !AreasValid(p, area::kExStart, area::kExEnd, ex, limit) ||
        !BytesAtMost(p, area::kExEndian, ex, 1) || !BytesAtMost(p, area::kExRomEndian, ex, 1)) {
        return false;
    }
    const uint32_t fcuStart = Le32(p, area::kFcuStart);
    const uint32_t fcuSize = Le32(p, area::kFcuSize);
    // Subtracting from limit avoids a wrapping sum and relies on fcuStart having passed the test
    // before it. With size 0 the start and the RAM address are not checked.
    if (fcuSize != 0 && (fcuStart > limit || limit - fcuStart < fcuSize || Le32(p, area::kFcuRam) > limit)) {
        return false;
    }
    return fcuSize <= limit && In(Le32(p, area::kUbStart), limit) && In(Le32(p, area::kUbEnd), limit);
}

// areaRecord must have passed AreaRecordValid first: its RAM count is used here as the number of
// slots to fill in two arrays of kMaxAreas.
bool InfoRecordValid(const InfoRecord& record, const AreaRecord& areaRecord, uint32_t limit)
{
    const uint8_t* p = record.data();
    const uint8_t* a = areaRecord.data();
    const uint32_t workStart = Le32(p, info::kWorkRamStart);
    if (Le32(p, info::kEmuWork) > limit || workStart > limit || workStart % 4 != 0) {
        return false;
    }
    const uint32_t ramCount = Le32(a, area::kRamCount);
    uint32_t starts[area::kMaxAreas];
    uint32_t ends[area::kMaxAreas];
    for (uint32_t i = 0; i < ramCount; ++i) {
        starts[i] = Le32(a, area::kRamStart + 4 * i);
        ends[i] = Le32(a, area::kRamEnd + 4 * i);
    }
    // The work RAM may span adjoining RAM areas but not a gap between them; size 0 passes.
    if (!RangeCovered(workStart, Le32(p, info::kWorkRamSize), starts, ends, ramCount)) {
        return false;
    }
    // Signed fields: a negative value reads as a large unsigned one and fails.
    const struct {
        uint32_t offset;
        uint32_t last;
    } ranges[] = {{info::kOption1, 1}, {info::kOption2, 2}, {info::kClockKind, 7}, {info::kAccFlag, 1},
                  {info::kCrFlag, 1}};
    for (const auto& r : ranges) {
        if (Le32(p, r.offset) > r.last) {
            return false;
        }
    }
    // A main clock of 0.0 is accepted with clock kind 6 alone; WorkingInfoRecord replaces it with
    // the series default.
    if (LeF32(p, info::kMainClock) == 0.0f && Le32(p, info::kClockKind) != 6) {
        return false;
    }
    const uint32_t block = Le32(p, info::kBlockStart);
    if (block > limit || uint64_t(block) + p[info::kBlockLength] > limit) {
        return false;
    }
    if (Le32(p, info::kListWordCount) > info::kMaxLists || Le32(p, info::kListHalfCount) > info::kMaxLists ||
        p[info::kSeries] > kLastSeries || p[info::kDebugContinue] > 2) {
        return false;
    }
    const uint32_t groups = Le32(p, info::kRegGroups);
    if (groups > info::kMaxRegGroups) {
        return false;
    }
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t entries = Le32(p, info::kRegEntries + 4 * g);
        if (entries > info::kMaxRegEntries) {
            return false;
        }
        for (uint32_t n = 0; n < entries; ++n) {
            if (Le32(p, info::RegCell(info::kRegSize, g, n)) > 2) {
                return false;
            }
        }
    }
    const uint32_t am = Le32(p, info::kAmCount);
    if (Le32(p, info::kSvdCount) > info::kMaxSvd || am > info::kMaxAm) {
        return false;
    }
    for (uint32_t i = 0; i < am; ++i) {
        if (Le32(p, info::kAmStart + 4 * i) > limit || Le32(p, info::kAmEnd + 4 * i) > limit) {
            return false;
        }
    }
    // The first version's record ends before option 3.
    const bool option3 = qmx::kFirstVersion || Le32(p, info::kOption3) <= 1;
    return Le32(p, info::kCoreType) <= kLastCoreType && Le32(p, info::kFpuKind) <= 2 && option3;
}

uint32_t CheckDbgRecord(const DbgRecord& record, uint32_t mcuClass, bool externalTrace)
{
    const uint8_t* p = record.data();
    const bool classOption = mcuClass == 1 || mcuClass == 2 || mcuClass == 5;
    // The first version's emulator option 1 turns on the download-time flash
    // writing (whole-cache preparation and the checksum record).
    const uint32_t emuOptionLast = qmx::kFirstVersion ? 1 : 0;
    const struct {
        uint32_t offset;
        uint32_t last;
    } fields[] = {{0x00, 1}, {0x04, 1}, {0x08, 1}, {0x0C, 1}, {0x10, emuOptionLast}, {0x18, 4}, {0x1C, 1},
                  {0x20, 1}, {0x24, 1}, {0x28, 1}, {0x2C, 3}, {0x30, 2}, {0x34, 1}};
    for (const auto& f : fields) {
        if (Le32(p, f.offset) > f.last) {
            return qmx::kErrArgument;
        }
    }
    // For other classes this field is not looked at, so its value does not matter.
    if (classOption && Le32(p, dbg::kClassOption) > 1) {
        return qmx::kErrArgument;
    }
    // Range errors are returned first, so the trace refusal means that the fields tested above
    // were in range.
    return Le32(p, dbg::kExtTrace) == 1 && !externalTrace ? qmx::kErrExtTrace : qmx::kOk;
}

InfoRecord WorkingInfoRecord(const InfoRecord& record)
{
    InfoRecord w = record;
    uint8_t* p = w.data();
    const uint8_t series = p[info::kSeries];
    if (LeF32(p, info::kMainClock) == 0.0f) {
        constexpr float kSeriesClock[] = {100.0f, 100.0f, 50.0f, 32.0f, 120.0f, 8.0f};
        // Series 2 gets 50.0. A series above 5 falls back to entry 0, 100.0, which keeps the index
        // inside the table.
        SetLeF32(p, info::kMainClock, kSeriesClock[series <= 5 ? series : 0]);
    }
    const uint32_t groups = Le32(p, info::kRegGroups);
    // With up to 3 groups the host has given none at index 3, so the default goes there; the same
    // holds for index 4 below. With 4 groups the host's index 3 stays and just index 4 is filled.
    // The group count itself is not raised.
    if (groups <= 3 && series <= 3) {
        SetLe32(p, info::kRegEntries + 4 * 3, 1);
        SetLe32(p, info::RegCell(info::kRegAddr, 3, 0), 0x00080008);
        SetLe32(p, info::RegCell(info::kRegSize, 3, 0), 1);
        SetLe32(p, info::RegCell(info::kRegClear, 3, 0), 1);
        SetLe32(p, info::RegCell(info::kRegSet, 3, 0), 1);
    }
    if (groups <= 4 && series <= 3) {
        SetLe32(p, info::kRegEntries + 4 * 4, 1);
        SetLe32(p, info::RegCell(info::kRegAddr, 4, 0), 0x00080018);
        SetLe32(p, info::RegCell(info::kRegSize, 4, 0), 2);
        SetLe32(p, info::RegCell(info::kRegClear, 4, 0), series == 3 ? 1 : 3);
        SetLe32(p, info::RegCell(info::kRegSet, 4, 0), 0);
    }
    return w;
}

}  // namespace mcu
