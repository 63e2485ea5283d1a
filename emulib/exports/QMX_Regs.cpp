/*
 * Moves register values between the host's records and the cached register sets, and passes
 * register banks through RunOperation. Set commands merge a record into a cached set and refuse a
 * running target; Get commands copy the set out and then blank entries in the host's copy where
 * the core calls for it. Commands that take a size refuse a short record and report a longer one
 * as a warning, by a second function handed to QmxExport. CoreType and FpuKind decide which
 * entries and which records count.
 */
#include <algorithm>
#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "link/ExportSkeleton.h"
#include "link/ProtCommon.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RegCache.h"
#include "mcu/RunState.h"
#include "control/McuProt.h"

using namespace mcu;

namespace {

// Both values are read from the MCU information on each call, so they follow whatever information
// is held at that moment.
uint32_t CoreType() { return Le32(GetMcuInfoDataORV().data(), info::kCoreType); }
uint32_t FpuKind() { return Le32(GetMcuInfoDataORV().data(), info::kFpuKind); }

// The caches can be read while the target runs only when a hot-plug
// connection left it running.
uint32_t ReadGate()
{
    return GetMcuRunState() == 1 && !IsConfirmedHotPlug() ? qmx::kErrRunning : qmx::kOk;
}

// Only a null or short record fails here. One that is 4 bytes too long passes, and LargerRecord
// then answers kWarnRecordSize for it.
uint32_t SizeCheck(uint32_t given, uint32_t needed, const void* record)
{
    return record == nullptr || given < needed ? qmx::kErrArgument : qmx::kOk;
}
uint32_t LargerRecord(uint32_t given, uint32_t needed) { return given > needed ? qmx::kWarnRecordSize : qmx::kOk; }

// Common gate of both bank commands. Unlike ReadGate it makes no exception for hot-plug: a running
// target is refused for reading too.
uint32_t BankGates(const QMXORV_REGBANK_DATA* bank)
{
    if (bank == nullptr) {
        return qmx::kErrArgument;
    }
    if (GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    // Bit 16 tells that banks are supported, bits 8 to 15 give the lowest bank number and bits 0
    // to 7 the highest. With 0x10103, banks 1 to 3 pass, and 0 and 4 are refused.
    const uint32_t caps2 = Le32(GetMcuInfoDataORV().data(), info::kCaps + 8);
    if ((caps2 & 0x10000) == 0) {
        return qmx::kErrEmulatorType;
    }
    if (bank->bank < ((caps2 >> 8) & 0xFF) || bank->bank > (caps2 & 0xFF)) {
        return qmx::kErrArgument;
    }
    return qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXORVCmd_SetXREG(const QMXORV_REG_DATA* record)
{
    return QmxExport([&]() -> uint32_t {
        if (record == nullptr) {
            return qmx::kErrArgument;
        }
        if (GetMcuRunState() == 1) {
            return qmx::kErrRunning;
        }
        reg::MergeXReg(*record, GetRegData_ORV(), CoreType());
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetXREG(QMXORV_REG_DATA* record)
{
    return QmxExport([&]() -> uint32_t {
        if (record == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = ReadGate()) {
            return r;
        }
        *record = GetRegData_ORV();
        // Entries 26 and 27 are blanked for a nonzero core type, 28 to 34 for type 0. This happens
        // in the host's copy after the assignment, so the cached set keeps its values.
        const uint32_t first = CoreType() != 0 ? 26 : 28;
        const uint32_t last = CoreType() != 0 ? 27 : 34;
        for (uint32_t i = first; i <= last; ++i) {
            record->flag[i] = 0;
            record->value[i] = 0;
        }
        return qmx::kOk;
    });
}

// The first version has no second register set.
#ifndef QMX_FIRST_VERSION
extern "C" uint32_t QMXORVCmd_SetXREG2(uint32_t size, const QMXORV_REG2_DATA* record)
{
    return QmxExport(
        [&]() -> uint32_t {
            // The run state is tested before the record, so a bad record given while the target
            // runs answers kErrRunning. GetXREG2 tests in the other order.
            if (GetMcuRunState() == 1) {
                return qmx::kErrRunning;
            }
            if (uint32_t r = SizeCheck(size, sizeof(QMXORV_REG2_DATA), record)) {
                return r;
            }
            reg::MergeXReg2(*record, GetReg2Data_ORV(), GetALORV(), CoreType());
            return qmx::kOk;
        },
        [&] { return LargerRecord(size, sizeof(QMXORV_REG2_DATA)); });
}

extern "C" uint32_t QMXORVCmd_GetXREG2(uint32_t size, QMXORV_REG2_DATA* record)
{
    return QmxExport(
        [&]() -> uint32_t {
            if (uint32_t r = SizeCheck(size, sizeof(QMXORV_REG2_DATA), record)) {
                return r;
            }
            if (uint32_t r = ReadGate()) {
                return r;
            }
            *record = GetReg2Data_ORV();
            // The masking has to follow the copy, which would otherwise overwrite it, and it
            // changes the host's record only.
            if (GetALORV() == 1) {
                reg::MaskXReg2(*record);
            }
            return qmx::kOk;
        },
        [&] { return LargerRecord(size, sizeof(QMXORV_REG2_DATA)); });
}
#endif

extern "C" uint32_t QMXORVCmd_SetAREG(uint32_t size, const QMXORV_AREG_DATA* record)
{
    // Without accumulators the command is answered kOk before QmxExport: size, record and run
    // state are not looked at, and no size warning arises.
    if (FpuKind() != 2) {
        return qmx::kOk;
    }
    return QmxExport(
        [&]() -> uint32_t {
            if (GetMcuRunState() == 1) {
                return qmx::kErrRunning;
            }
            if (uint32_t r = SizeCheck(size, sizeof(QMXORV_AREG_DATA), record)) {
                return r;
            }
            reg::MergeAReg(*record, GetARegData_ORV());
            return qmx::kOk;
        },
        [&] { return LargerRecord(size, sizeof(QMXORV_AREG_DATA)); });
}

extern "C" uint32_t QMXORVCmd_GetAREG(uint32_t size, QMXORV_AREG_DATA* record)
{
    if (FpuKind() != 2) {
        // No accumulators: the record reads as zeros, within the size given.
        if (record != nullptr) {
            // The smaller of the two sizes bounds the clearing: a size of 8 clears 8 bytes, and a
            // size beyond the record clears just the record.
            std::memset(record, 0, std::min<size_t>(size, sizeof(QMXORV_AREG_DATA)));
        }
        return qmx::kOk;
    }
    return QmxExport(
        [&]() -> uint32_t {
            // The run gate comes before the size check here, so when both would fail the host gets
            // kErrRunning.
            if (uint32_t r = ReadGate()) {
                return r;
            }
            if (uint32_t r = SizeCheck(size, sizeof(QMXORV_AREG_DATA), record)) {
                return r;
            }
            *record = GetARegData_ORV();
            return qmx::kOk;
        },
        [&] { return LargerRecord(size, sizeof(QMXORV_AREG_DATA)); });
}

extern "C" uint32_t QMXORVCmd_SetREGBANK(const QMXORV_REGBANK_DATA* bank)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = BankGates(bank)) {
            return r;
        }
        return RunOperation([&] { return PROT_MCU_SetREGBANK(*bank); });
    });
}

extern "C" uint32_t QMXORVCmd_GetREGBANK(QMXORV_REGBANK_DATA* bank)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = BankGates(bank)) {
            return r;
        }
        const uint32_t r = RunOperation([&] { return PROT_MCU_GetREGBANK(bank); });
        // The register words start one byte into the record and may be unaligned, so they are
        // cleared as bytes. Word n lies at regs + 4 * n.
        uint8_t* regs = reinterpret_cast<uint8_t*>(bank) + 1;
        // Without an FPU, word 16 reads as 0. The blanking is done even when the read failed, and
        // the read's answer is still returned.
        if (FpuKind() == 0) {
            std::memset(regs + 4 * 16, 0, 4);
        }
        // For core type 0, words 17 to 22 read as 0, which are bytes 68 to 91 of regs.
        if (CoreType() == 0) {
            std::memset(regs + 4 * 17, 0, 4 * 6);
        }
        return r;
    });
}
