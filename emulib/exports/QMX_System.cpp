/*
 * Handles the emulator itself: its information record, USB transfer size, timeouts, firmware level
 * changes, sum check and target power. Arguments are checked here and the work is left to the DO_
 * functions, nearly always inside QmxExport. The level changes and the sum check first make sure
 * that the emulator information is cached, and stop with that error if it can't be read.
 */
#include "base/QMXVeskaORV2.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "link/Session.h"
#include "link/SysSettings.h"

namespace {

constexpr uint32_t kTransferUnit = 512;
// Sixteen transfer units of 512.
constexpr uint32_t kMaxTransferSize = 8192;

// USB bus voltages below these leave the emulator underpowered.
constexpr float kVeskaMinBusVolts = 4.0f;
constexpr float kOlderMinBusVolts = 4.35f;

uint32_t BusVoltageWarning(const QMXDurra_EINF_DATA& info)
{
    // The limit itself is still accepted. At 4.2 volts a Veska gives kOk and any other type gives
    // the warning.
    const float minimum = info.emuType == emu::kVeska ? kVeskaMinBusVolts : kOlderMinBusVolts;
    return info.vbus < minimum ? qmx::kWarnUsbBusVoltage : qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXDurraCmd_GetEINF(QMXDurra_EINF_DATA* info)
{
    return QmxExport([&]() -> uint32_t {
        if (info == nullptr) {
            return qmx::kErrArgument;
        }
        // Read into a local, so the caller's record stays as it was when the read fails.
        QMXDurra_EINF_DATA read{};
        if (uint32_t r = DO_GetDurraEINF(&read)) {
            return r;
        }
        *info = read;
        // A low voltage is reported after the record has been filled, so this nonzero result comes
        // with valid data.
        return BusVoltageWarning(read);
    });
}

extern "C" uint32_t QMXCmd_SetUSBTS(uint32_t size)
{
    return QmxExport([&]() -> uint32_t {
        // Whole units only: 1536 passes as three units, while 0, 1000 and 8704 are refused.
        if (size < kTransferUnit || size > kMaxTransferSize || size % kTransferUnit != 0) {
            return qmx::kErrArgument;
        }
        return DO_SetUSBTS(size);
    });
}

extern "C" uint32_t QMXCmd_GetUSBTS(uint32_t* size)
{
    return QmxExport([&]() -> uint32_t {
        if (size == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_GetUSBTS(size);
    });
}

extern "C" uint32_t QMXCmd_SetTMOUT(uint16_t libraryTimeout, uint16_t emulatorTimeout)
{
    return QmxExport([&]() -> uint32_t {
        // The emulator's timeout must be strictly shorter than the library's; equal values are
        // refused.
        if (emulatorTimeout >= libraryTimeout) {
            return qmx::kErrArgument;
        }
        return DO_SetTMOUT(libraryTimeout, emulatorTimeout);
    });
}

extern "C" uint32_t QMXCmd_GetTMOUT(uint16_t* libraryTimeout, uint16_t* emulatorTimeout)
{
    return QmxExport([&]() -> uint32_t {
        if (libraryTimeout == nullptr || emulatorTimeout == nullptr) {
            return qmx::kErrArgument;
        }
        *libraryTimeout = GetQmxTimeOut();
        *emulatorTimeout = GetBfwTimeOut();
        // Both outputs already hold the library's own values here. The emulator timeout is handed
        // on as well, and an error from this call does not undo either output.
        return DO_GetTMOUT(emulatorTimeout);
    });
}

extern "C" uint32_t QMXDurraCmd_TRANS_YWJ()
{
    return QmxExport([] {
        if (uint32_t r = EnsureEinfCached()) {
            return r;
        }
        return DO_DurraTrans(2);
    });
}

extern "C" uint32_t QMXDurraCmd_TRANS_EML()
{
    return QmxExport([] {
        if (uint32_t r = EnsureEinfCached()) {
            return r;
        }
        const uint32_t r = DO_DurraTrans(1);
        // The level is recorded only once the transition succeeded, so a failure keeps the former
        // one.
        if (r == 0) {
            SetLevelEML(1);
        }
        return r;
    });
}

extern "C" uint32_t QMXDurraCmd_TRANS_LV0()
{
    return QmxExport([] {
        if (uint32_t r = EnsureEinfCached()) {
            return r;
        }
        return DurraTransLV0();
    });
}

extern "C" uint32_t QMXDurraCmd_SUMCHECK(QMXDurra_SUM_DATA* sums)
{
    return QmxExport([&]() -> uint32_t {
        if (sums == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = EnsureEinfCached()) {
            return r;
        }
        return DO_SUMCHECK(sums);
    });
}

extern "C" uint32_t QMXDurraCmd_EXTPWR(QMXENM_EXPWR_ENABLE enable, QMXENM_EXPWR_VAL value)
{
    return QmxExport([&] { return SwitchTargetPower(enable, value); });
}

extern "C" uint32_t QMXCmd_SetCPUD() { return 0; }
