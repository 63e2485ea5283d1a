/*
 * Exposes the debug port to the host: JTAG clock, raw instruction and data scans, system register
 * access, flash erase and cache steps, and the two data channels between host and target. The
 * exports check pointers and ranges, then hand over to the matching DO_ function. Apart from the
 * two clock calls they go through QmxExport.
 */
#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuResult.h"
#include "mcu/QMXDebugPortCmd.h"
#include "mcu/RunState.h"
#include "memory/FlashCache.h"
#include "control/DebugPort.h"
#include "control/RunCtl.h"

// The JTAG clock exports leave the pending firmware warning alone.
extern "C" uint32_t QMXDurraCmd_SetJTAGCLK(uint8_t code)
{
    // A running target is refused before the code is looked at, so the host sees the running error
    // even for a bad code.
    if (GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    // Which codes are allowed depends on the emulator type, taken from the cached emulator
    // information.
    if (uint32_t r = dport::CheckJtagClock(code, CachedEmulatorType())) {
        return r;
    }
    return DO_SetJtagClk(code);
}

extern "C" uint32_t QMXDurraCmd_GetJTAGCLK(uint8_t* code)
{
    if (code == nullptr) {
        return qmx::kErrArgument;
    }
    return DO_GetJtagClk(code);
}

extern "C" uint32_t QMXORVCmd_IR(uint32_t bits, uint8_t* data)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = dport::CheckScan(bits, data)) {
            return r;
        }
        return DO_ORVIR(bits, data);
    });
}

// The last parameter has no name and no effect here or in GetDR.
extern "C" uint32_t QMXORVCmd_DR(uint32_t bits, uint8_t* data, uint32_t)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = dport::CheckScan(bits, data)) {
            return r;
        }
        return DO_ORVDR(bits, data);
    });
}

extern "C" uint32_t QMXORVCmd_GetDR(uint32_t bits, uint8_t* data, uint32_t)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = dport::CheckScan(bits, data)) {
            return r;
        }
        return DO_ORVGetDR(bits, data);
    });
}

extern "C" uint32_t QMXORVCmd_SEMC(uint8_t count, const uint32_t* words)
{
    return QmxExport([&]() -> uint32_t {
        // A count of 0 may come with a null pointer; words are required only when there is
        // something to send.
        if (count != 0 && words == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_ORVSEMC(count, words);
    });
}

extern "C" uint32_t QMXORVCmd_MAST() { return QmxExport([] { return DO_ORVMAST(); }); }

extern "C" uint32_t QMXORVCmd_GEMD(uint32_t* value)
{
    return QmxExport([&]() -> uint32_t { return value == nullptr ? qmx::kErrArgument : DO_ORVGEMD(value); });
}

extern "C" uint32_t QMXORVCmd_SEMP(uint32_t value)
{
    return QmxExport([&] { return DO_ORVSEMP(value); });
}

extern "C" uint32_t QMXORVCmd_SetSAR(uint8_t number, QMXENM_MACCESS_SIZE size, uint32_t value)
{
    return QmxExport([&]() -> uint32_t {
        // The writable and readable register numbers have separate limits, so a number accepted by
        // GetSAR may be refused here.
        if (number < dport::kSetSarFirst || number > dport::kSetSarLast) {
            return qmx::kErrArgument;
        }
        return DO_SetORVSAR(number, size, value);
    });
}

extern "C" uint32_t QMXORVCmd_GetSAR(uint8_t number, QMXENM_MACCESS_SIZE size, uint32_t* value)
{
    return QmxExport([&]() -> uint32_t {
        if (number < dport::kGetSarFirst || number > dport::kGetSarLast || value == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_GetORVSAR(number, size, value);
    });
}

extern "C" uint32_t QMXORVCmd_FBER()
{
    return QmxExport([]() -> uint32_t {
        // The mode flag has to be set before the erase; if that fails, DO_FBER is not called.
        if (uint32_t r = SetPmodeInRomReg2Flg()) {
            return r;
        }
        return DO_FBER();
    });
}

// The first version forgets what the flash caches hold (loaded and changed
// flags of every mat), so the next access reads the flash again; the current
// version keeps them.
extern "C" uint32_t QMXORVCmd_FCCLR()
{
    return QmxExport([] {
        if constexpr (qmx::kFirstVersion) {
            InitFlashRomCacheMemFlg();
        }
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetC2E(const QMXORV_C2E_DATA* request, uint8_t* bytes)
{
    return QmxExport([&]() -> uint32_t {
        // Null is tested first, since the channel check reads the request. A detailed refusal from
        // CheckChannel is reported to the host as a plain argument error. The byte buffer may be
        // null when the count is 0.
        if (request == nullptr || dport::CheckChannel(request->mode, request->count) != 0 ||
            (request->count != 0 && bytes == nullptr)) {
            return qmx::kErrArgument;
        }
        return DO_GetC2E(request->mode, request->count, bytes);
    });
}

extern "C" uint32_t QMXORVCmd_SetE2C(const QMXORV_E2C_DATA* request)
{
    return QmxExport([&]() -> uint32_t {
        // The same rules hold in the other direction, with the data pointer inside the request.
        if (request == nullptr || dport::CheckChannel(request->mode, request->count) != 0 ||
            (request->count != 0 && request->data == nullptr)) {
            return qmx::kErrArgument;
        }
        return DO_SetE2C(request->mode, request->count, request->data);
    });
}

extern "C" uint32_t QMXORVCmd_ClrC2EE2C() { return QmxExport([] { return DO_ClrC2EE2C(0); }); }
