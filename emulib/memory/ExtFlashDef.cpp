/*
 * Answers questions about external flash from a table of definitions: the shape of a bus cycle,
 * whether a definition is usable, where a range must be cut, and which sector holds an address.
 * The lookups share e_ExtfInfo and stop at the first entry with sectorCount 0, so entries must be
 * filled from index 0 without gaps. CheckExtfRecord works on the record it is given and does not
 * touch the table.
 */
#include "memory/ExtFlashDef.h"

#include <algorithm>

#include "base/QmxResult.h"

st_extf_info e_ExtfInfo[QMX_EXTF_COUNT];

ExtBus ExtBusOf(uint8_t configuration)
{
    switch (configuration) {
    case 0:
        return {4, 1, 4};
    case 1:
        return {4, 2, 4};
    case 2:
        return {4, 4, 4};
    case 3:
        return {2, 1, 2};
    case 4:
        return {2, 2, 4};
    default:
        return {1, 1, 2};
    }
}

uint32_t ExtBusAccess(uint8_t configuration)
{
    const uint32_t unit = ExtBusOf(configuration).unit;
    return unit == 1 ? 0 : unit == 2 ? 1 : 2;
}

uint32_t CheckExtfRecord(const st_extf_info& record)
{
    const uint32_t sectors = record.sectorCount;
    const uint32_t ramSize = record.workRamSize;
    if (sectors > QMX_EXTF_SECTORS || ramSize < kExtWorkRamMin || ramSize > kExtWorkRamMax ||
        record.busConfig > 5 || record.workRamAccess > 2 || record.areaEnd < record.areaStart) {
        return qmx::kErrArgument;
    }
    // Pages are cut from whole sectors; a sector must not wrap.
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint64_t size = record.sectorSize[i];
        if (size == 0 || size % kExtPageBytes != 0 || record.sectorStart[i] + size - 1 > 0xFFFFFFFFu) {
            return qmx::kErrArgument;
        }
    }
    return qmx::kOk;
}

void CheckExtFlashRomArea(uint32_t start, uint32_t end, uint32_t* pieceEnd, uint8_t* flash)
{
    *pieceEnd = end;
    *flash = kNoExtFlash;
    // Areas must ascend by address, because the first one that ends at or after start decides the
    // result. With an area 0x1000 to 0x1FFF, the range 0x0800 to 0x17FF gives piece end 0x0FFF and
    // no flash; asking again from 0x1000 gives 0x17FF and that flash.
    for (uint8_t n = 0; n < QMX_EXTF_COUNT && e_ExtfInfo[n].sectorCount != 0; ++n) {
        const uint32_t first = e_ExtfInfo[n].areaStart;
        const uint32_t last = e_ExtfInfo[n].areaEnd;
        if (start < first || end < first) {
            *pieceEnd = std::min(end, first - 1);
            return;
        }
        if (last >= start) {
            *pieceEnd = std::min(end, last);
            *flash = n;
            return;
        }
    }
}

bool IsExtFlashRange(uint32_t start, uint32_t end)
{
    uint32_t pieceEnd = 0;
    uint8_t flash = kNoExtFlash;
    CheckExtFlashRomArea(start, end, &pieceEnd, &flash);
    return flash != kNoExtFlash;
}

bool FindExtSector(uint32_t address, uint8_t* flash, uint16_t* sector)
{
    for (uint8_t n = 0; n < QMX_EXTF_COUNT && e_ExtfInfo[n].sectorCount != 0; ++n) {
        const uint32_t count = std::min<uint32_t>(e_ExtfInfo[n].sectorCount, QMX_EXTF_SECTORS);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t first = e_ExtfInfo[n].sectorStart[i];
            const uint64_t size = e_ExtfInfo[n].sectorSize[i];
            if (size != 0 && address >= first && address <= first + size - 1) {
                *flash = n;
                *sector = uint16_t(i);
                return true;
            }
        }
    }
    return false;
}

void ClearExtfInfo()
{
    // A zero sectorCount is enough to end the table lookups; the other fields keep their old
    // values.
    for (st_extf_info& e : e_ExtfInfo) {
        e.sectorCount = 0;
    }
}
