/*
 * Provides the C entry points for reading, writing and filling target memory, for downloads and
 * for instruction lookup. Those that do work run inside QmxExport: they test their arguments,
 * reset the flags the operation may set, and leave the transfer to a DO_ function. Several also
 * give QmxExport a function that supplies a warning code. Ranges include their end address, and
 * the shared checks refuse a bad one before any buffer is touched.
 */
#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "link/ErrorDetail.h"
#include "link/ExportSkeleton.h"
#include "link/Session.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/MemFill.h"
#include "memory/MemRead.h"
#include "memory/CodeAccess.h"
#include "memory/Download.h"
#include "memory/ExtFlash.h"
#include "memory/FlashCache.h"
#include "memory/InstTable.h"
#include "memory/LaterSeams.h"
#include "memory/MemWrite.h"
#include "memory/QMXMemoryCmd.h"

namespace {

// The most one read or write export carries; larger ranges are refused
// before anything is allocated or sent.
constexpr uint64_t kMaxRangeBytes = 0x8000000;

// The length is computed in 64 bits because the range 0 to 0xFFFFFFFF would wrap to 0 in 32. Where
// the address limit allows it, 0 to 0x7FFFFFF is the longest range from 0 that passes; one byte
// more is refused.
uint32_t RangeCheck(uint32_t start, uint32_t end)
{
    const uint32_t limit = GetMcuDefData()[mcu::def::kAddressLimit];
    if (start > limit || end > limit || end < start || uint64_t(end) - start + 1 > kMaxRangeBytes) {
        return qmx::kErrArgument;
    }
    return qmx::kOk;
}

// Sizes 0, 1 and 2 stand for units of 1, 2 and 4 bytes.
uint32_t AccessSizeCheck(QMXENM_MACCESS_SIZE size) { return size <= 2 ? qmx::kOk : qmx::kErrArgument; }

// Pattern lengths 1, 2, 4 or 8; a word needs whole words, a long whole longs.
uint32_t PatternCheck(QMXENM_MACCESS_SIZE size, uint32_t length)
{
    const bool known = length == 1 || length == 2 || length == 4 || length == 8;
    // The known lengths are powers of two, so a minimum is enough to ensure whole units: a 2-byte
    // pattern suits size 1 but not size 2.
    const bool fits = size == 0 || (size == 1 && length >= 2) || (size == 2 && length >= 4);
    return known && fits ? qmx::kOk : qmx::kErrArgument;
}

// While the target work program is on, its work area is not the host's.
uint32_t WorkAreaCheck(uint32_t start, uint32_t end)
{
    if ((seam::SrmFlags() & 3) == 0) {
        return qmx::kOk;
    }
    // The area is 1280 or 560 bytes long, and a range that shares even one byte with it is
    // refused. With 560 bytes at 0x1000 it ends at 0x122F, so a range ending at 0xFFF passes and
    // one starting at 0x122F does not. The 64-bit start keeps the sum from wrapping near the top
    // of the address space.
    const uint64_t first = seam::SrmWorkAddress();
    const uint64_t bytes = mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kFpuKind) == 2 ? 1280 : 560;
    return start < first + bytes && end >= first ? qmx::kErrWorkArea : qmx::kOk;
}

uint32_t FlashReadWarnings()
{
    // One code is reported at most; the first flag wins when both are set.
    return GetFlashDbgMcurunFlg() == 1 ? 0x01030119 : GetDtfMcurunFlg() == 1 ? 0x01030106 : qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXMCUCmd_DUMP(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    return QmxExport([&]() -> uint32_t {
        if (buffer == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RangeCheck(start, end)) {
            return r;
        }
        if (uint32_t r = AccessSizeCheck(size)) {
            return r;
        }
        ClrMemAccWarningFlg();
        const uint32_t r = DO_DUMP(start, end, size, buffer);
        if (r != 0) {
            // After a failed read the whole range reads as 0xFF, including bytes that did arrive.
            // Refused arguments return earlier and leave the buffer alone, since its length cannot
            // be relied on then.
            std::memset(buffer, 0xFF, size_t(end) - start + 1);
        }
        return r;
    }, FlashReadWarnings);
}

extern "C" uint32_t QMXMCUCmd_WRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                    const uint8_t* data, QMX_VERIFYERR_DATA* verifyRecord)
{
    return QmxExport([&]() -> uint32_t {
        // The first failing check keeps its code and the later ones are skipped. There is no early
        // return, so that refused arguments also reach the write error flag below.
        uint32_t r = data == nullptr || verifyRecord == nullptr ? qmx::kErrArgument : RangeCheck(start, end);
        r = r != 0 ? r : AccessSizeCheck(size);
        r = r != 0 ? r : WorkAreaCheck(start, end);
        if (r == 0) {
            *verifyRecord = {};
            ClrExistLockSectFlg();
            r = DO_WRITE(start, end, verify, size, data, verifyRecord);
        }
        // This code comes with details of its own, which are stored before the call returns.
        if (r == kErrExtFlashId) {
            SetErrorDetailInfo(GetExtFlashErrorDetailInfo(), 6);
        }
        // The flag outlasts this call; QMXMCUCmd_DWNP_OPEN clears it when a new download begins.
        if (r != 0) {
            SetWriteErrFlg();
        }
        return r;
    }, WarningChk_ExtFlashWriteErr);
}

extern "C" uint32_t QMXMCUCmd_FILL(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                   uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* verifyRecord)
{
    return QmxExport([&]() -> uint32_t {
        if (pattern == nullptr || verifyRecord == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RangeCheck(start, end)) {
            return r;
        }
        if (uint32_t r = AccessSizeCheck(size)) {
            return r;
        }
        if (uint32_t r = WorkAreaCheck(start, end)) {
            return r;
        }
        if (uint32_t r = PatternCheck(size, patternLength)) {
            return r;
        }
        *verifyRecord = {};
        return DO_FILL(start, end, verify, size, patternLength, pattern, verifyRecord);
    });
}

extern "C" uint32_t QMXMCUCmd_CDUMP(uint32_t start, uint32_t end, uint8_t* buffer)
{
    return QmxExport([&]() -> uint32_t {
        if (buffer == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RangeCheck(start, end)) {
            return r;
        }
        // Reset only once the arguments are accepted, so a refused call leaves the flag as it was.
        ClrMemAccWarningFlg();
        const uint32_t r = DO_CDUMP(start, end, buffer);
        if (r != 0) {
            std::memset(buffer, 0xFF, size_t(end) - start + 1);
        }
        return r;
    }, FlashReadWarnings);
}

extern "C" uint32_t QMXMCUCmd_CWRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, const uint8_t* data,
                                     QMX_VERIFYERR_DATA* verifyRecord)
{
    return QmxExport([&]() -> uint32_t {
        if (data == nullptr || verifyRecord == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RangeCheck(start, end)) {
            return r;
        }
        if (uint32_t r = WorkAreaCheck(start, end)) {
            return r;
        }
        *verifyRecord = {};
        return DO_CWRITE(start, end, verify, data, verifyRecord);
    });
}

// Move, compare and search are not served by this emulator.
extern "C" uint32_t QMXMCUCmd_MOVE(uint32_t, uint32_t, uint32_t, QMXENM_VERIFY_SET, QMXENM_MACCESS_SIZE,
                                   QMX_VERIFYERR_DATA*)
{
    return qmx::kOk;
}

extern "C" uint32_t QMXMCUCmd_MCMP(uint32_t, uint32_t, uint32_t, QMXENM_MACCESS_SIZE, uint32_t,
                                   QMX_COMPERR_DATA* result)
{
    // The call succeeds but reports a difference, so the caller does not take the ranges for
    // equal.
    if (result != nullptr) {
        result->different = 1;
    }
    return qmx::kOk;
}

extern "C" uint32_t QMXMCUCmd_MSER(uint32_t, uint32_t, QMXENM_MSEARCH_EQU, QMXENM_MSEARCH_DIR, QMXENM_MSEARCH_PATERN,
                                   QMXENM_MACCESS_SIZE, uint32_t, const uint8_t*, const uint8_t*,
                                   QMX_SEARCH_DATA* result)
{
    // In the same way the caller is told that nothing was found, not given a false hit.
    if (result != nullptr) {
        result->notFound = 1;
    }
    return qmx::kOk;
}

extern "C" uint32_t QMXORVCmd_INSTCODE(uint32_t address, QMXORV_INST_DATA* record)
{
    // Holds the "no instruction" outcome apart from real errors; it is captured by reference
    // because QmxExport gets it through the last callable.
    uint32_t lookup = 0;
    return QmxExport(
        [&]() -> uint32_t {
            ClrMemAccWarningFlg();
            const uint32_t r = DO_GetORVINSTCODE(address, record);
            // A missing instruction does not count as a failure of the worker. Other errors return
            // here and leave lookup at 0.
            if (r != 0 && r != kErrNoInstruction) {
                return r;
            }
            lookup = r;
            return qmx::kOk;
        },
        FlashReadWarnings, [&] { return lookup; });
}

extern "C" uint32_t QMXMCUCmd_DWNP_OPEN(void)
{
    return QmxExport([&]() -> uint32_t {
        // Cleared before the run check, so a refused open also drops an earlier write error.
        ClrWriteErrFlg();
        if (GetMcuRunState() == 1) {
            return qmx::kErrRunning;
        }
        const uint32_t r = DO_DWNP_OPEN();
        // The download counts as open only when the operation succeeded.
        if (r == 0) {
            SetDwnpOpenData(1);
        }
        return r;
    });
}

extern "C" uint32_t QMXDurraCmd_DWNP_CLOSE(QMX_DWNP_CHKSUM_DATA* record)
{
    return QmxExport([&]() -> uint32_t {
        ClrExistLockSectFlg();
        // The result goes into a local copy first: the caller's record may be null and is changed
        // only on success.
        QMX_DWNP_CHKSUM_DATA copy{};
        const uint32_t r = DO_DWNP_CLOSE(&copy);
        if (r == kErrExtFlashId) {
            SetErrorDetailInfo(GetExtFlashErrorDetailInfo(), 6);
        }
        // These two steps also follow a failed close, so the download does not stay marked as
        // open.
        SetGageCount(1000);
        SetDwnpOpenData(0);
        if (r == 0 && record != nullptr) {
            *record = copy;
        }
        return r;
    }, WarningChk_ExtFlashWriteErr);
}

extern "C" uint32_t QMXORVCmd_WTRLOAD(QMXORVENM_WTRTYPE, uint32_t, const uint8_t*) { return qmx::kOk; }

extern "C" uint32_t QMXORVCmd_GetWTRVER(QMXORVENM_WTRTYPE type, char* text)
{
    return QmxExport([&]() -> uint32_t {
        // Type 0 is the only one answered; the others are refused as bad arguments.
        if (type != 0 || text == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_WTRVER(type, text);
    });
}

extern "C" {
QMX_EXPORT void* g_UserRomCacheTop = nullptr;
QMX_EXPORT void* g_DataRomCacheTop = nullptr;
QMX_EXPORT void* g_UserBootRomCacheTop = nullptr;
}
