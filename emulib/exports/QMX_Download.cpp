/*
 * Loads firmware and FPGA data into the emulator, either block by block from the host or in one
 * call that finds the firmware file through a settings file. The block downloads run as open,
 * send, close, and each has its own open and close. FPGA calls first ask FpgaServed whether there
 * is anything to do. The one-call update checks its arguments, the emulator and the settings file
 * before it starts Monp_Veska and turns the outcome into a result code.
 */
#include <string>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "base/Variant.h"
#include "base/FirstGenServices.h"
#include "link/CpuMem.h"
#include "link/EmuDef.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "link/FirmwareUpdate.h"
#include "link/FpgaDownload.h"
#include "link/MonpDownload.h"
#include "link/QMXDownloadCmd.h"
#include "link/Session.h"

namespace {

constexpr uint32_t kErrIniMissing = 0x80000005;
constexpr uint32_t kErrSettingsMissing = 0x80000004;

// The length is a byte count: a negative one is far above the largest block
// and refused as such, in the download's status as well.
uint32_t Send(QMXENM_BFWLOAD_CMD_NO kind, uint32_t address, int32_t length, const uint8_t* data)
{
    // The kind of download matters only to the first version; otherwise both kinds share the same
    // send.
    if constexpr (qmx::kFirstVersion) {
        return firstgen::MonpSumSend(kind, address, uint32_t(length), data);
    }
    return MonpSend(address, uint32_t(length), data);
}

template <class Close>
uint32_t CloseDownload(Close&& close)
{
    const uint32_t r = close();
    // The progress count is set to 1000 even when the close fails, and the close's own result is
    // returned.
    SetGageCount(1000);
    return r;
}

// Whether the FPGA of this emulator is configured by the host (not the Veska Lite).
uint32_t FpgaServed(bool* served)
{
    // The emulator type is read from the cache, so the cache has to be filled first. On failure
    // the output is not written.
    if (uint32_t r = EnsureEinfCached()) {
        return r;
    }
    *served = CachedEmulatorType() != emu::kVeskaLite;
    return qmx::kOk;
}

// The settings key naming the firmware file of the emulator at hand.
uint32_t FirmwareKey(uint16_t type, const char** key)
{
    // The type alone settles the key for kVeska. For other types one byte read at kObmProbeAddress
    // tells two variants apart, so this path can fail with a read error.
    if (type == emu::kVeska) {
        *key = "BFWFileNameVeska";
        return qmx::kOk;
    }
    uint8_t variant = 0;
    if (uint32_t r = DO_CPUR(kObmProbeAddress, kEAccessByte, 1, &variant)) {
        return r;
    }
    *key = variant == kObmVariant ? "BFWFileNameVeskaOBM" : "BFWFileNameVeskaL";
    return qmx::kOk;
}

// Only kUpdated writes the flag. For kUpToDate the caller must have set it to 0 already, as
// QMXVeskaCmd_BfwEmlUpdate does, and both outcomes count as success.
uint32_t UpdateResult(uint32_t outcome, int32_t* updated)
{
    switch (outcome) {
    case fwupd::kUpdated:
        *updated = 1;
        return qmx::kOk;
    case fwupd::kUpToDate:
        return qmx::kOk;
    case fwupd::kRefused:
        return qmx::kErrEmulatorState;
    case fwupd::kOpenError:
        return 0x01010100;
    case fwupd::kSendError:
        return 0x01010101;
    case fwupd::kVerifyError:
        return kErrMonpVerify;
    case fwupd::kLibraryError:
        return qmx::kErrLibrary;
    case fwupd::kTransportError:
        return qmx::kErrTransport;
    // An outcome without a case of its own is reported as missing settings.
    default:
        return kErrSettingsMissing;
    }
}

}  // namespace

extern "C" uint32_t QMXDurraCmd_MONP_OPEN(int32_t)
{
    return QmxExport([] { return DO_MONP_OPEN(); });
}

extern "C" uint32_t QMXDurraCmd_MONP_SEND(uint32_t address, int32_t length, const uint8_t* data)
{
    return QmxExport([&] { return Send(bfw::kEmulation, address, length, data); });
}

extern "C" uint32_t QMXDurraCmd_MONP_CLOSE(void)
{
    return QmxExport([] { return CloseDownload(DO_MONP_CLOSE); });
}

extern "C" uint32_t QMXDurraCmd_MONPYWJ_OPEN(int32_t)
{
    return QmxExport([] { return DO_MONPYWJ_OPEN(); });
}

extern "C" uint32_t QMXDurraCmd_MONPYWJ_SEND(uint32_t address, int32_t length, const uint8_t* data)
{
    return QmxExport([&] { return Send(bfw::kFlashTool, address, length, data); });
}

extern "C" uint32_t QMXDurraCmd_MONPYWJ_CLOSE(void)
{
    return QmxExport([] { return CloseDownload(DO_MONPYWJ_CLOSE); });
}

extern "C" uint32_t QMXDurraCmd_DCNF_OPEN(uint32_t totalLength, uint16_t parameter)
{
    return QmxExport([&]() -> uint32_t {
        bool served = false;
        // When the emulator does not take its FPGA data from the host, r is 0 and the call ends as
        // a success with nothing sent. Send and close test the same way, so a host can run the
        // full sequence on either kind.
        if (uint32_t r = FpgaServed(&served); r != 0 || !served) {
            return r;
        }
        return DO_DurraDCNF_OPEN(totalLength, parameter);
    });
}

extern "C" uint32_t QMXDurraCmd_DCNF_SEND(uint32_t length, const uint8_t* data)
{
    return QmxExport([&]() -> uint32_t {
        bool served = false;
        if (uint32_t r = FpgaServed(&served); r != 0 || !served) {
            return r;
        }
        return DO_DCNF_SEND(length, data);
    });
}

extern "C" uint32_t QMXDurraCmd_DCNF_CLOSE(void)
{
    return QmxExport([]() -> uint32_t {
        bool served = false;
        if (uint32_t r = FpgaServed(&served); r != 0 || !served) {
            return r;
        }
        return DO_DCNF_CLOSE();
    });
}

extern "C" uint32_t QMXVeskaCmd_BfwEmlUpdate(const char* iniPath, int32_t* updated)
{
    return QmxExport([&]() -> uint32_t {
        if (iniPath == nullptr || updated == nullptr) {
            return qmx::kErrArgument;
        }
        *updated = 0;
        QMXDurra_EINF_DATA info{};
        // The information is fetched afresh here rather than taken from the cache, as the type and
        // state decide whether the update may go on.
        if (uint32_t r = DO_GetDurraEINF(&info)) {
            return r;
        }
        if (!emu::IsVeskaKind(info.emuType)) {
            return qmx::kErrEmulatorType;
        }
        if (!OpensForReading(iniPath)) {
            return kErrIniMissing;
        }
        // A state other than 0 stops the update before the settings are read, with the same code
        // that a refused update gives.
        if (info.stateE != 0) {
            return qmx::kErrEmulatorState;
        }
        const char* key = nullptr;
        // The key has to be known before the lookup, because the settings file names a firmware
        // file for each variant.
        if (uint32_t r = FirmwareKey(info.emuType, &key)) {
            return r;
        }
        std::string firmware;
        if (uint32_t r = FirmwareFileOf(iniPath, key, &firmware)) {
            return r;
        }
        return UpdateResult(Monp_Veska(firmware.c_str()), updated);
    });
}

extern "C" uint32_t QMXDurraCmd_BfwEmlUpdate(const char* iniPath, int32_t* updated)
{
    if constexpr (qmx::kFirstVersion) {
        return QmxExport([&] { return firstgen::BfwEmlUpdate_NoxaDurra(iniPath, updated); });
    }
    // Outside the first version this call succeeds without looking at its arguments, so the
    // updated flag keeps the caller's value.
    return qmx::kOk;
}
