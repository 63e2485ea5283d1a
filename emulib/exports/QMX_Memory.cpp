/*
 * Memory exports for the target: data and code reads, writes, fills, instruction lookup and the
 * download session. Each access passes range and argument checks before its DO_ function runs, and
 * warnings are gathered by the check functions given to QmxExport. Opening a download sets a flag
 * that the write export reads to choose its command check and its warnings; closing clears the
 * flag again. Hosts therefore call open, then the writes, then close. Writes also set flags that
 * later reads and the close may depend on, so the order of the flag calls should be kept.
 */
#include <cstring>

#include "base/FirstGenFlashServices.h"
#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "link/ErrorDetail.h"
#include "link/ExportSkeleton.h"
#include "link/Session.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/MemFill.h"
#include "memory/MemRead.h"
#include "memory/CodeAccess.h"
#include "memory/Download.h"
#include "memory/MemWait.h"
#include "mcu/WorkProgram.h"
#include "memory/ExtFlash.h"
#include "memory/FlashCache.h"
#include "memory/InstTable.h"
#include "memory/MemWrite.h"
#include "memory/OptionWords.h"
#include "memory/MemCheck.h"
#include "control/ArgChecks.h"
#include "mcu/RunState.h"
#include "mcu/McuMode.h"
#include "control/RunCtl.h"
#include "memory/QMXMemoryCmd.h"

namespace {

// The range check of every memory export: both ends inside the address
// limit, the end not below the start.
uint32_t RangeCheck(uint32_t start, uint32_t end)
{
    const uint32_t limit = GetMcuDefData()[mcu::def::kAddressLimit];
    // Both ends are inclusive and may equal the limit, so start equal to end is a valid range of
    // one byte.
    return start > limit || end > limit || end < start ? qmx::kErrArgument : qmx::kOk;
}

// The most a write carries (its parameter check), and the bound of what the
// reads and the code write allocate for a range: larger ranges are refused
// before anything is allocated or sent.
constexpr uint64_t kMaxRangeBytes = 0x8000000;

uint32_t BoundedRangeCheck(uint32_t start, uint32_t end)
{
    if (uint32_t r = RangeCheck(start, end)) {
        return r;
    }
    // The size is counted in 64 bits, since 0 to 0xFFFFFFFF would give 0 in 32. A range from 0 to
    // 0x7FFFFFF is exactly 0x8000000 bytes and passes; one byte more is refused.
    return uint64_t(end) - start + 1 > kMaxRangeBytes ? qmx::kErrArgument : qmx::kOk;
}

// Pattern lengths 1, 2, 4 or 8; a word needs whole words, a long whole longs.
uint32_t PatternCheck(QMXENM_MACCESS_SIZE size, uint32_t length)
{
    // For example, length 2 fits size 1 but not size 2, and length 8 fits every size from 0 to 2.
    // Length 3 is refused for all of them, as is every length for any other size value.
    const bool known = length == 1 || length == 2 || length == 4 || length == 8;
    const bool fits = size == 0 || (size == 1 && length >= 2) || (size == 2 && length >= 4);
    return known && fits ? qmx::kOk : qmx::kErrArgument;
}

// While the target work program is on, its work area is not the host's.
uint32_t WorkAreaCheck(uint32_t start, uint32_t end)
{
    const QMX_SRM_DATA& srm = GetSrmData();
    // With both low flag bits clear there is no work area to protect, and the whole range is open.
    if ((srm.flags & 3) == 0) {
        return qmx::kOk;
    }
    const uint64_t first = srm.workArea;
    const uint64_t bytes = mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kFpuKind) == srm::kDpfpuKind
                               ? srm::kDpfpuWorkAreaBytes
                               : srm::kWorkAreaBytes;
    // Refuses any overlap, even of one byte. For an area of 0x100 bytes at 0x1000, a range
    // starting at 0x10FF is refused and one starting at 0x1100 passes. The 64-bit sum keeps an
    // area near the top of memory from wrapping.
    return start < first + bytes && end >= first ? qmx::kErrWorkArea : qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXMCUCmd_DUMP(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer)
{
    return QmxExport([&]() -> uint32_t {
        ClrMemWaitInsertWarningFlg();
        if (buffer == nullptr) {
            return qmx::kErrArgument;
        }
        // A refusal here or by the access-size test leaves the buffer untouched. The range has to
        // be accepted before its length can be used to fill the buffer below.
        if (uint32_t r = BoundedRangeCheck(start, end)) {
            return r;
        }
        if (uint32_t r = ErrorChk_McuAccessSize(size)) {
            return r;
        }
        // The first error is carried along instead of returned, so that the fill below runs for
        // each failure from here on.
        uint32_t r = SetPmodeInRomReg2Flg();
        r = r != 0 ? r : ErrorChk_Dump(start, end);
        if (r == 0) {
            ClrMemAccWarningFlg();
            r = DO_DUMP(start, end, size, buffer);
        }
        // A failed read gives the host 0xFF over the whole range, replacing whatever part had
        // already arrived.
        if (r != 0) {
            std::memset(buffer, 0xFF, size_t(end) - start + 1);
        }
        return r;
    }, WarningChk_MemAccessErr, WarningChk_MemWaitInsertErr);
}

namespace {

// The write export's argument checks; the command check depends on whether
// a download is open.
uint32_t chkWriteCmdPara(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, const uint8_t* data)
{
    uint32_t r = BoundedRangeCheck(start, end);
    // Each check runs only while r is still 0, so the first error is the one reported.
    r = r != 0 ? r : ErrorChk_McuAccessSize(size);
    r = r != 0 ? r : WorkAreaCheck(start, end);
    if (r != 0) {
        return r;
    }
    return GetDwnpOpenData() == 1 ? ErrorChk_Dwnp(start, end, size, data) : ErrorChk_Write(start, end, size, data);
}

}  // namespace

extern "C" uint32_t QMXMCUCmd_WRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                    const uint8_t* data, QMX_VERIFYERR_DATA* verifyRecord)
{
    // The state is taken once, before the export body runs, so the body and the final warning
    // check agree on whether a download is open.
    const bool downloading = GetDwnpOpenData() == 1;
    return QmxExport(
        [&]() -> uint32_t {
            // Within a download the ID-code change mark is left alone; a single write resets it.
            if (!downloading) {
                SetIdcodeChange(0);
            }
            ClrMemWaitInsertWarningFlg();
            // The pointers are tested first because the checks and the write use them. The verify
            // record is cleared only once all checks have passed, so a refused write leaves it as
            // it was.
            uint32_t r = data == nullptr || verifyRecord == nullptr ? qmx::kErrArgument
                                                                    : chkWriteCmdPara(start, end, size, data);
            if (r == 0) {
                *verifyRecord = {};
                ClrExistLockSectFlg();
                r = VerifyStopAsResult(DO_WRITE(start, end, verify, size, data, verifyRecord), *verifyRecord);
                // Set whenever the write was attempted, even if it failed, since part of the range
                // may have been written by then.
                SetReadPmodeInRomDisRegFlg(1);
            }
            // An external-flash ID failure also stores its details as the current error detail,
            // before the error is returned.
            if (r == kErrExtFlashId) {
                SetErrorDetailInfo(GetExtFlashErrorDetailInfo(), 6);
            }
            // Argument errors count here as well as failed writes. The flag stays set across later
            // writes until DWNP_OPEN clears it.
            if (r != 0) {
                SetWriteErrFlg();
            }
            return r;
        },
        WarningChk_ExtFlashWriteErr, [&] { return downloading ? qmx::kOk : WarningChk_MemWaitInsertErr(); });
}

extern "C" uint32_t QMXMCUCmd_FILL(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                   uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* verifyRecord)
{
    return QmxExport(
        [&]() -> uint32_t {
            SetIdcodeChange(0);
            ClrMemWaitInsertWarningFlg();
            if (pattern == nullptr || verifyRecord == nullptr) {
                return qmx::kErrArgument;
            }
            // The plain range check is enough: the host passes a pattern of at most 8 bytes, not
            // data for the whole range, so kMaxRangeBytes does not apply.
            if (uint32_t r = RangeCheck(start, end)) {
                return r;
            }
            if (uint32_t r = ErrorChk_McuAccessSize(size)) {
                return r;
            }
            if (uint32_t r = WorkAreaCheck(start, end)) {
                return r;
            }
            if (uint32_t r = PatternCheck(size, patternLength)) {
                return r;
            }
            // The pattern length has been checked by now, so ErrorChk_Fill gets one of the four
            // known lengths.
            if (uint32_t r = ErrorChk_Fill(start, end, patternLength, pattern)) {
                return r;
            }
            *verifyRecord = {};
            const uint32_t r = VerifyStopAsResult(
                DO_FILL(start, end, verify, size, patternLength, pattern, verifyRecord), *verifyRecord);
            // As in the write export, this follows every attempted fill, whatever its result.
            SetReadPmodeInRomDisRegFlg(1);
            return r;
        },
        WarningChk_MemWaitInsertErr);
}

extern "C" uint32_t QMXMCUCmd_CDUMP(uint32_t start, uint32_t end, uint8_t* buffer)
{
    return QmxExport([&]() -> uint32_t {
        ClrMemWaitInsertWarningFlg();
        if (buffer == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = BoundedRangeCheck(start, end)) {
            return r;
        }
        // Unlike DUMP, the code read has no access size and no separate command check, so this
        // result alone decides whether it starts.
        uint32_t r = SetPmodeInRomReg2Flg();
        if (r == 0) {
            ClrMemAccWarningFlg();
            r = DO_CDUMP(start, end, buffer);
        }
        // The range is already bounded here, so the length is valid for the fill; a failed code
        // read leaves only 0xFF in the buffer.
        if (r != 0) {
            std::memset(buffer, 0xFF, size_t(end) - start + 1);
        }
        return r;
    }, WarningChk_MemAccessErr, WarningChk_MemWaitInsertErr);
}

extern "C" uint32_t QMXMCUCmd_CWRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, const uint8_t* data,
                                     QMX_VERIFYERR_DATA* verifyRecord)
{
    return QmxExport(
        [&]() -> uint32_t {
            SetIdcodeChange(0);
            ClrMemWaitInsertWarningFlg();
            if (data == nullptr || verifyRecord == nullptr) {
                return qmx::kErrArgument;
            }
            if (uint32_t r = BoundedRangeCheck(start, end)) {
                return r;
            }
            if (uint32_t r = WorkAreaCheck(start, end)) {
                return r;
            }
            *verifyRecord = {};
            // The verify record is already cleared at this point, so unlike in the write export a
            // refusal by this check returns with an empty record.
            if (uint32_t r = ErrorChk_CWrite(start, end, data)) {
                return r;
            }
            const uint32_t r = VerifyStopAsResult(DO_CWRITE(start, end, verify, data, verifyRecord), *verifyRecord);
            SetReadPmodeInRomDisRegFlg(1);
            return r;
        },
        WarningChk_MemWaitInsertErr);
}

#ifndef QMX_FIRST_VERSION
// Move, compare and search answer as this emulator's library always has:
// nothing moved, the ranges different, the pattern not found.
extern "C" uint32_t QMXMCUCmd_MOVE(uint32_t, uint32_t, uint32_t, QMXENM_VERIFY_SET, QMXENM_MACCESS_SIZE,
                                   QMX_VERIFYERR_DATA*)
{
    return qmx::kOk;
}

extern "C" uint32_t QMXMCUCmd_MCMP(uint32_t, uint32_t, uint32_t, QMXENM_MACCESS_SIZE, uint32_t,
                                   QMX_COMPERR_DATA* result)
{
    // The result record is optional; a null pointer still gets ok.
    if (result != nullptr) {
        result->different = 1;
    }
    return qmx::kOk;
}

extern "C" uint32_t QMXMCUCmd_MSER(uint32_t, uint32_t, QMXENM_MSEARCH_EQU, QMXENM_MSEARCH_DIR, QMXENM_MSEARCH_PATERN,
                                   QMXENM_MACCESS_SIZE, uint32_t, const uint8_t*, const uint8_t*,
                                   QMX_SEARCH_DATA* result)
{
    if (result != nullptr) {
        result->notFound = 1;
    }
    return qmx::kOk;
}
#endif

extern "C" uint32_t QMXORVCmd_INSTCODE(uint32_t address, QMXORV_INST_DATA* record)
{
    // Kept outside the body because the last function given to QmxExport returns it.
    uint32_t lookup = 0;
    return QmxExport(
        [&]() -> uint32_t {
            // The code read classifies the address by the internal-ROM state.
            if (uint32_t r = SetPmodeInRomReg2Flg()) {
                return r;
            }
            ClrMemAccWarningFlg();
            const uint32_t r = DO_GetORVINSTCODE(address, record);
            // A missing instruction is not treated as a failure of the body. It is put into lookup
            // and reported through the final check, while other errors return at once.
            if (r != 0 && r != kErrNoInstruction) {
                return r;
            }
            lookup = r;
            return qmx::kOk;
        },
        WarningChk_MemAccessErr, [&] { return lookup; });
}

extern "C" uint32_t QMXMCUCmd_DWNP_OPEN(void)
{
    return QmxExport([&]() -> uint32_t {
        // These marks are cleared before the run-state test, so even a refused open forgets what
        // the last download left in them.
        ClrBankmdBankselChaneFlg();
        ClrWriteErrFlg();
        if constexpr (qmx::kFirstVersion) {
            // The first version also forgets the option-word changes of the
            // last download, and opens on a running target only after a hot
            // plug whose ID code was accepted.
            ClrMdeUbcodeChaneFlg();
            *GetOfs1Lvd1renChangeFlgPtr() = 0;
            *GetFawFsprChangeFlgPtr() = 0;
            if (GetFwCtrlData()[mcu::fw::kMcuClass] == kConfigDataClass) {
                ClrExistConfigDwnDataFlg();
            }
            if (!IsConfirmedHotPlug() && GetMcuRunState() == 1) {
                return qmx::kErrRunning;
            }
        } else if (getHotPlugState() != 1 && GetMcuRunState() == 1) {
            // Here the hot-plug state alone decides: state 1 may open on a running target, any
            // other state may not.
            return qmx::kErrRunning;
        }
        if (uint32_t r = SetPmodeInRomReg2Flg()) {
            return r;
        }
        const uint32_t r = DO_DWNP_OPEN();
        // Only a successful open marks the download as open; after a failure WRITE goes on
        // treating its calls as single writes.
        if (r == 0) {
            SetDwnpOpenData(1);
        }
        // The gauge and its text start afresh whether or not DO_DWNP_OPEN succeeded. The earlier
        // returns leave them unchanged.
        SetGageCount(0);
        SetMsgGageCount("");
        return r;
    });
}

extern "C" uint32_t QMXDurraCmd_DWNP_CLOSE(QMX_DWNP_CHKSUM_DATA* record)
{
    return QmxExport([&]() -> uint32_t {
        ClrExistLockSectFlg();
        // The close fills a local copy, so the host's record stays untouched on failure and may be
        // null.
        QMX_DWNP_CHKSUM_DATA copy{};
        uint32_t r = 0;
        if constexpr (qmx::kFirstVersion) {
            r = firstgen::DO_DWNP_CLOSE(&copy);
        } else {
            r = DO_DWNP_CLOSE(&copy);
        }
        if (r == kErrExtFlashId) {
            SetErrorDetailInfo(GetExtFlashErrorDetailInfo(), 6);
        }
        // The gauge is filled and the download marked closed even when the close failed, so the
        // next write is checked as a single write again.
        SetGageCount(1000);
        SetDwnpOpenData(0);
        if (r == 0 && record != nullptr) {
            *record = copy;
        }
        // The checksum has been handed over by now, so a host can receive a valid record together
        // with a nonzero result from this check. An earlier error is not replaced.
        if (r == 0) {
            r = DownloadCloseWarning(CurrentCloseFlags());
        }
        // Runs after success and failure alike, so no list is carried over into the next download.
        DeleteRamDownloadLists();
        return r;
    }, WarningChk_ExtFlashWriteErr);
}

// The first version takes a write program, flash-override ranges and a
// flash-clear list from the host; this emulator ignores them.
#ifndef QMX_FIRST_VERSION
extern "C" uint32_t QMXORVCmd_WTRLOAD(QMXORVENM_WTRTYPE, uint32_t, const uint8_t*) { return qmx::kOk; }
#endif

extern "C" uint32_t QMXORVCmd_GetWTRVER(QMXORVENM_WTRTYPE type, char* text)
{
    return QmxExport([&]() -> uint32_t {
        // Type 0 is the only one answered, and the text buffer is required.
        if (type != 0 || text == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_WTRVER(type, text);
    });
}

#ifndef QMX_FIRST_VERSION
extern "C" uint32_t QMXORVCmd_SetFOVR(const QMXORV_FOVR_DATA*) { return qmx::kOk; }
#endif

extern "C" uint32_t QMXORVCmd_GetFOVR(QMXORV_FOVR_DATA* record)
{
    return QmxExport([&]() -> uint32_t {
        if (record == nullptr) {
            return qmx::kErrArgument;
        }
        *record = GetOrvFovrData();
        return qmx::kOk;
    });
}

#ifndef QMX_FIRST_VERSION
extern "C" uint32_t QMXCmd_SetFCLR(const uint8_t*) { return qmx::kOk; }
extern "C" uint32_t QMXCmd_GetFCLR(uint8_t*) { return qmx::kOk; }
#endif

extern "C" {
// These are exported variables, not functions: the host reads the pointers themselves and has to
// allow for null, their starting value.
QMX_EXPORT_DATA void* g_UserRomCacheTop = nullptr;
QMX_EXPORT_DATA void* g_DataRomCacheTop = nullptr;
QMX_EXPORT_DATA void* g_UserBootRomCacheTop = nullptr;
}
