// The block move, compare and search exports of the first-version library:
// their argument checks around the memory engine's move, compare and search.

#include "base/QMXVeskaORV2.h"
#include "base/QmxResult.h"
#include "control/ArgChecks.h"
#include "control/RunCtl.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "mcu/WorkProgram.h"
#include "memory/FlashCache.h"
#include "memory/MemCheck.h"
#include "memory/MemOps.h"
#include "memory/MemWait.h"
#include "memory/OptionWords.h"
#include "memory/QMXMemoryCmd.h"

namespace {

// The most one operation reaches: 16 MiB.
constexpr uint64_t kMaxBlockBytes = 0x1000000;

// The highest address a call may name, itself included, since the checks refuse only what is
// greater.
uint32_t Limit() { return GetMcuDefData()[mcu::def::kAddressLimit]; }

// Tells whether the inclusive range first to last touches the work area, whose size depends on the
// FPU kind. The area's end is exclusive: for 0x400 bytes at 0x1000, a range starting at 0x1400
// misses it and one ending at 0x1000 hits it. With both low flag bits clear no range counts as
// inside.
bool InWorkArea(uint64_t first, uint64_t last)
{
    const QMX_SRM_DATA& srm = GetSrmData();
    if ((srm.flags & 3) == 0) {
        return false;
    }
    const bool dpfpu = mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kFpuKind) == srm::kDpfpuKind;
    const uint64_t start = srm.workArea;
    return first < start + (dpfpu ? srm::kDpfpuWorkAreaBytes : srm::kWorkAreaBytes) && last >= start;
}

// A word access needs whole words, a long access whole longs.
bool FitsAccess(QMXENM_MACCESS_SIZE size, uint64_t bytes)
{
    return size == 1 ? bytes % 2 == 0 : size == 2 ? bytes % 4 == 0 : true;
}

// More than a test: unless the run state is 1 it calls SetPmodeInRomReg2Flg and returns that
// result. Callers therefore run it after their argument checks, so that a call with bad arguments
// never gets that far.
uint32_t RefusedWhileRunning() { return GetMcuRunState() == 1 ? qmx::kErrRunning : SetPmodeInRomReg2Flg(); }

}  // namespace

// Both ends of the source are inclusive. The caller's verifyError is needed whatever verify says,
// and it is cleared only once every check has passed, so a refused call leaves its old contents in
// place.
extern "C" QMX_EXPORT uint32_t QMXMCUCmd_MOVE(uint32_t sourceStart, uint32_t sourceEnd, uint32_t destination,
                                              QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                              QMX_VERIFYERR_DATA* verifyError)
{
    return QmxExport(
        [&]() -> uint32_t {
            // These two calls come before the first check, so they also take effect when the
            // arguments are refused.
            SetIdcodeChange(0);
            ClrMemWaitInsertWarningFlg();
            const uint32_t limit = Limit();
            if (verifyError == nullptr || sourceStart > limit || sourceEnd > limit || destination > limit ||
                sourceEnd < sourceStart) {
                return qmx::kErrArgument;
            }
            // Counted in 64 bits, because 0 to 0xFFFFFFFF is 0x100000000 bytes and would wrap to 0
            // in 32. Moving 0x1000 to 0x1FFF to 0x8000 gives 0x1000 bytes and a destinationEnd of
            // 0x8FFF.
            const uint64_t bytes = uint64_t(sourceEnd) - sourceStart + 1;
            const uint64_t destinationEnd = uint64_t(destination) + bytes - 1;
            if (bytes > kMaxBlockBytes || destinationEnd > limit || (size == 1 && bytes < 2) ||
                (size == 2 && bytes < 4)) {
                return qmx::kErrArgument;
            }
            // Only the destination is held against the work area here, as that is the range the
            // move writes.
            if (InWorkArea(destination, destinationEnd)) {
                return qmx::kErrWorkArea;
            }
            if (uint32_t r = ErrorChk_Move(sourceStart, sourceEnd, destination, uint32_t(destinationEnd), size)) {
                return r;
            }
            *verifyError = {};
            ClrMemAccWarningFlg();
            const uint32_t r = DO_MOVE(sourceStart, sourceEnd, destination, uint32_t(destinationEnd), verify, size,
                                       verifyError);
            // Runs whether or not the move succeeded, which is why the result is kept in r first.
            SetReadPmodeInRomDisRegFlg(1);
            return r;
        },
        WarningChk_MemAccessErr, WarningChk_MemWaitInsertErr);
}

extern "C" QMX_EXPORT uint32_t QMXMCUCmd_MCMP(uint32_t start, uint32_t end, uint32_t compareStart,
                                              QMXENM_MACCESS_SIZE size, uint32_t unit, QMX_COMPERR_DATA* result)
{
    return QmxExport(
        [&]() -> uint32_t {
            ClrMemWaitInsertWarningFlg();
            const uint32_t limit = Limit();
            // The compared range must also end within the limit. The subtraction cannot wrap,
            // because compareStart > limit and end < start are tested before it: with a limit of
            // 0xFFFF and compareStart 0xF000, end - start may be at most 0xFFF. Both ranges count
            // towards the 16 MiB, so each may have 8 MiB.
            if (result == nullptr || start > limit || end > limit || compareStart > limit || end < start ||
                limit - compareStart < end - start || 2 * (uint64_t(end) - start + 1) > kMaxBlockBytes) {
                return qmx::kErrArgument;
            }
            if (uint32_t r = ErrorChk_McuAccessSize(size)) {
                return r;
            }
            // It is the unit that must hold whole accesses: size 2 refuses units 1 and 2 and takes
            // 4 and 8.
            if ((unit != 1 && unit != 2 && unit != 4 && unit != 8) || !FitsAccess(size, unit)) {
                return qmx::kErrArgument;
            }
            if (uint32_t r = RefusedWhileRunning()) {
                return r;
            }
            return DO_MCMP(start, end, compareStart, size, unit, result);
        },
        WarningChk_MemWaitInsertErr);
}

extern "C" QMX_EXPORT uint32_t QMXMCUCmd_MSER(uint32_t start, uint32_t end, QMXENM_MSEARCH_EQU equal,
                                              QMXENM_MSEARCH_DIR direction, QMXENM_MSEARCH_PATERN patternKind,
                                              QMXENM_MACCESS_SIZE size, uint32_t length, const uint8_t* pattern,
                                              const uint8_t* mask, QMX_SEARCH_DATA* found)
{
    return QmxExport(
        [&]() -> uint32_t {
            ClrMemWaitInsertWarningFlg();
            const uint32_t limit = Limit();
            // A mask is required only for patternKind 1; for kind 0 it may be null and is passed
            // on as it is.
            if (found == nullptr || pattern == nullptr || (patternKind == 1 && mask == nullptr) || start > limit ||
                end > limit || end < start || equal > 1 || direction > 1 || patternKind > 1) {
                return qmx::kErrArgument;
            }
            const uint64_t bytes = uint64_t(end) - start + 1;
            if (bytes > kMaxBlockBytes) {
                return qmx::kErrArgument;
            }
            if (uint32_t r = ErrorChk_McuAccessSize(size)) {
                return r;
            }
            // The pattern must fit in the range at least once. A length of 0 passes this test and
            // is refused by the next one.
            if (!FitsAccess(size, length) || length > bytes) {
                return qmx::kErrArgument;
            }
            // Together with FitsAccess, size 2 leaves 4 or 8 bytes for a masked pattern and the
            // multiples of 4 up to 64 for a plain one.
            const bool lengthOk = patternKind == 1 ? (length == 1 || length == 2 || length == 4 || length == 8)
                                                   : (length >= 1 && length <= 64);
            if (!lengthOk) {
                return qmx::kErrArgument;
            }
            if (uint32_t r = RefusedWhileRunning()) {
                return r;
            }
            return DO_MSER(start, end, equal, direction, patternKind, size, length, pattern, mask, found);
        },
        WarningChk_MemWaitInsertErr);
}
