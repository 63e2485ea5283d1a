/*
 * Runs the connection handshake and fills DeviceInfo from the answers. RunSetup sends the inquiry,
 * lets _Authenticate present the ID code if the device asks for it, reads the signature, and then
 * has _ReadAreas fetch the area records and build the memory map. Until the load is complete the
 * device type and map are stored; afterwards they are compared with the stored ones, so that
 * another device is refused. With the device check off, the comparison and the reading of the
 * areas are both left out.
 */
#include <algorithm>
#include <vector>

#include "api/ConnectDataQuery.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/halcyra/BootHalcyra.h"
#include "families/halcyra/HalcyraPlan.h"
#include "families/halcyra/Task_Halcyra.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 HANDSHAKE_TIMEOUT_MS = 90000;
constexpr u8 MAX_AREAS = 64;
constexpr u8 TYPE_2_DEVICE = 2;
constexpr u32 TYPE_2_CHECKSUM_UNIT = 4;

// Two digits per byte, with leading zeros: the bytes 0x0A and 0xF1 become 0AF1.
std::string HexText(const u8* bytes, u32 count)
{
    std::string text;
    for (u32 i = 0; i < count; ++i) text += string_Format("%02X", bytes[i]);
    return text;
}

}  // namespace

// Returns 0 only if the device accepted the code. A rejected code also raises a warning event, but
// the failure still goes back to the caller and ends the handshake.
u32 Task_SetupClock_Halcyra::_Authenticate(const FlashSession& session)
{
    AbstractDriver& link = *session.driver;
    std::vector<u8> id(BootHalcyra::ID_CODE_SIZE, 0xFF);
    u32 result = GetConnectValue(session, DeviceInfo::CONNECT_KIND_ID_CODE, 0, id.data(), BootHalcyra::ID_CODE_SIZE);
    if (result != 0) return result;
    link.SetSecretExchange(true);
    result = BootHalcyra::CheckIDAuth(link, id.data());
    // Switched off before the result is looked at, so the mark covers this one exchange, whether
    // it succeeds or fails.
    link.SetSecretExchange(false);
    if (result == 0) {
        *session.device->GetConnectData(DeviceInfo::CONNECT_KIND_ID_CODE) = id;
    } else if (result == qvlerr::DEVICE_AUTHENTICATION) {
        session.events->Warning(EVENT_WARNING_ID_REJECTED);
    }
    std::fill(id.begin(), id.end(), 0);
    return result;
}

u32 Task_SetupClock_Halcyra::RunSetup(const FlashSession& session)
{
    AbstractDriver& link = *session.driver;
    DeviceInfo& device = *session.device;
    {
        TemporaryTimeout timeout(&link);
        // The long timeout covers the inquiry and the ID code only; the signature and the areas
        // are read after the block has ended it.
        u32 result = timeout.Set(HANDSHAKE_TIMEOUT_MS);
        if (result != 0) return result;
        result = BootHalcyra::Inquiry(link);
        // The device waits for its ID code.
        if (result == qvlerr::DEVICE_FLOW) result = _Authenticate(session);
        if (result != 0) return result;
    }

    BootHalcyra::Signature signature;
    u32 result = riscv_ ? BootHalcyra::GetSignature_RISCV(link, &signature)
                        : BootHalcyra::GetSignature(link, &signature);
    if (result != 0) return result;
    // Checked before the count is used to size the record list and to drive one exchange per area.
    if (signature.areaCount == 0 || signature.areaCount > MAX_AREAS) {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    const bool checkOff = session.settings->config[CONFIG_DEVICE_CHECK_OFF] != 0;
    const std::vector<u8> typeCode = {signature.deviceType};
    // A handshake repeated before the load completes simply stores the type again; only a
    // completed load makes the type binding.
    if (!device.IsLoadCompleted()) {
        device.deviceCode = typeCode;
    } else if (!checkOff && device.deviceCode != typeCode) {
        return SetResult(qvlerr::DEVICE_MISMATCH);
    }

    const u8* v = signature.firmwareVersion;
    device.bootCodeText = string_Format("%02X", signature.deviceType);
    // The name is passed with its size because it may fill all 16 bytes without a terminator.
    // Version bytes 1, 2, 3 read V1.2.3 here and V1.2 on a standard device, whose name and
    // identification are cleared so that no older text remains.
    if (riscv_) {
        device.productName = GetSignatureDeviceName(signature.deviceName, BootHalcyra::NAME_SIZE);
        device.bootFirmwareVersion = string_Format("V%d.%d.%d", v[0], v[1], v[2]);
        device.identificationText = HexText(signature.deviceCode, BootHalcyra::DEVICE_CODE_SIZE);
    } else {
        device.productName.clear();
        device.bootFirmwareVersion = string_Format("V%d.%d", v[0], v[1]);
        device.identificationText.clear();
    }
    device.peripheralClock = signature.clockFrequency;
    // Prot_Halcyra::SetClockInfo later restores peripheralClock from this copy.
    device.savedOperatingClock = signature.clockFrequency;
    device.deviceAreaCount = signature.areaCount;
    // Ends here with the memory map left as it was.
    if (checkOff) return SetResult(0);

    const bool type2 = riscv_ && signature.deviceType == TYPE_2_DEVICE;
    return _ReadAreas(session, signature.areaCount, type2 ? TYPE_2_CHECKSUM_UNIT : 0);
}

// Works on a separate map, so a failed exchange or an unsupported record leaves the device's
// stored map unchanged.
u32 Task_SetupClock_Halcyra::_ReadAreas(const FlashSession& session, u8 count, u32 checksumUnit)
{
    DeviceInfo& device = *session.device;
    std::vector<BootHalcyra::AreaInfo> records(count);
    for (u8 i = 0; i < count; ++i) {
        const u32 result = BootHalcyra::GetAreaInfo(*session.driver, i, &records[i]);
        if (result != 0) return result;
    }
    MemoryInfo reported;
    const u32 result = BuildHalcyraMemory(records, device.protocolCode, checksumUnit, reported);
    if (result != 0) return result;
    if (!device.IsLoadCompleted()) {
        device.memory = reported;
        return SetResult(0);
    }
    const auto& areas = reported.GetAreas();
    // The sizes are compared as well because the search runs over the reported areas only: two
    // matching areas against three stored ones would otherwise pass.
    const bool same = areas.size() == device.memory.GetAreas().size() &&
                      std::all_of(areas.begin(), areas.end(),
                                  [&](const tag_QVL_MemoryAreaInfo& a) { return device.memory.CompareArea(a); });
    return same ? SetResult(0) : SetResult(qvlerr::DEVICE_MISMATCH);
}
