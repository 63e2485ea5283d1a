/*
 * Decides whether a memory command may write its destination range before anything is written.
 * Each command expresses its data as a function from an address to the byte that lands there, and
 * WriteShape runs the same checks on the range and that function. The first check with a non-zero
 * result ends the sequence and becomes the command's result.
 */
#include "control/ArgChecks.h"

#include <vector>

#include "mcu/McuMode.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "control/McuStatus.h"
#include "control/RunCtl.h"
#include "memory/AddrClass.h"
#include "memory/MemProt.h"
#include "memory/MemRead.h"

namespace {

constexpr uint8_t kRomReadable = 2;

uint32_t WriteShape(uint32_t start, uint32_t end, const WrittenByte& byte)
{
    if (IsNotMcuRomArea(start, end) == 0 && GetMcuRunState() == 1) {
        StatusParts parts;
        if (uint32_t r = GetStatData(statpart::kSfr, &parts)) {
            return r;
        }
        if (parts.sfr[statpart::kSfrRom] != kRomReadable) {
            return qmx::kErrRomBusy;
        }
    }
    if (uint32_t r = SetPmodeInRomReg2Flg()) {
        return r;
    }
    const OsmGuardSettings s = CurrentOsmGuardSettings();
    if (uint32_t r = OsmGuard(s, start, end, byte, CmpOfs1Vdsel2TargetVcc)) {
        return r;
    }
    uint32_t tmStart = 0, tmEnd = 0;
    GetTmArea(&tmStart, &tmEnd);
    // The trusted area blocks a write only while GetPmodeInRomDisFlg is 0 and trusted memory is
    // enabled.
    if (GetPmodeInRomDisFlg() == 0 && GetTMEnable() == 1 && ChkAreaOverlap(start, end, &tmStart, &tmEnd, 1) == 1) {
        return qmx::kErrTrustedArea;
    }
    return qmx::kOk;
}

}  // namespace

uint32_t ErrorChk_Fill(uint32_t start, uint32_t end, uint32_t patternLength, const uint8_t* pattern)
{
    return WriteShape(start, end, FillBytes(start, patternLength, pattern, CurrentOsmGuardSettings().order));
}

uint32_t ErrorChk_Write(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, const uint8_t* data)
{
    return WriteShape(start, end, WriteBytes(start, end, size, data, CurrentOsmGuardSettings().order));
}

uint32_t ErrorChk_CWrite(uint32_t start, uint32_t end, const uint8_t* data)
{
    return WriteShape(start, end, CodeWriteBytes(start, end, data, CurrentOsmGuardSettings().order));
}

uint32_t ErrorChk_Move(uint32_t sourceStart, uint32_t sourceEnd, uint32_t destStart, uint32_t destEnd,
                       QMXENM_MACCESS_SIZE size)
{
    const uint8_t order = CurrentOsmGuardSettings().order;
    const uint32_t u = AccessUnit(size);
    // The source unit that lands at a destination address, read when asked.
    const WrittenByte byte = [=](uint32_t a, int* b) -> uint32_t {
        // With units of 4, sourceStart 0x1000 and destStart 0x2000, address 0x2006 gives k = 6 and
        // unitStart = 0x1004; the byte is unit[2] for order 1, else unit[1]. The 64-bit arithmetic
        // keeps unitStart from wrapping at the top of the address space.
        const uint64_t k = uint64_t(a) - destStart;
        const uint64_t unitStart = uint64_t(sourceStart) + k / u * u;
        if (a < destStart || a > destEnd || unitStart > sourceEnd) {
            *b = -1;
            // The -1 marks an address the move does not write; success is returned without reading
            // the target.
            return 0;
        }
        uint8_t unit[4] = {};
        if (uint32_t r = DO_DUMP(uint32_t(unitStart), uint32_t(unitStart + u - 1), size, unit)) {
            return r;
        }
        *b = unit[order == 1 ? k % u : u - 1 - k % u];
        return 0;
    };
    return WriteShape(destStart, destEnd, byte);
}
