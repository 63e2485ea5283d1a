/*
 * Connects to a device over SWD and fills in what the session knows of it. Run checks the device
 * id, gets past the ID code, halts the CPU, opens the system registers and then reads identity and
 * memory map. Its steps are chained through result, so the first failure skips the rest while the
 * connect event is still ended. On a device that is already loaded, signature and map are compared
 * with the stored ones rather than replaced. One particular ID code erases the device instead of
 * merely unlocking it.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "api/ConnectDataQuery.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "families/swd/BootSWD_A.h"
#include "families/swd/ExternalMemory.h"
#include "families/swd/SwdAreaMap.h"
#include "families/swd/SwdSystemRegisters.h"
#include "families/swd/Task_SWD_A.h"
#include "families/swd/UtilitySWD_A.h"
#include "link/AbstractDriver.h"
#include "link/SecretExchange.h"

namespace {

constexpr u32 OCD_ID_REGISTERS[4] = {0x80000000, 0x80000100, 0x80000200, 0x80000300};
constexpr u32 OCD_STATUS = 0x80000400;
constexpr u32 OCD_CONTROL = 0x80000410;
constexpr u32 STATUS_OPEN = 1u << 0;
constexpr u32 STATUS_ERASED = 1u << 1;
constexpr u32 STATUS_CLOCK_ERROR = 1u << 2;
constexpr u32 STATUS_SECURITY_STATE = 1u << 8;
constexpr u32 STATUS_DEBUG_ENABLED = 1u << 12;
constexpr u32 STATUS_SECURE = 1u << 13;
constexpr u32 ID_LENGTH = 16;
constexpr u32 ID_CHECK_TIMEOUT_MS = 1000;
constexpr u32 REOPEN_TIMEOUT_MS = 5000;
constexpr u32 RESET_WAIT_MS = 50;
constexpr u32 PROTOCOL_CODE = 100;

using IdCode = std::array<u8, ID_LENGTH>;

// Polls the OCD status until the bit is set; a failing read is fatal.
u32 WaitStatusBit(const FlashSession& session, u32 bit, u64 timeoutMs)
{
    const u64 start = SteadyClockMs();
    // The status is read before the time is checked, so the bit is tested at least once, and a bit
    // that appears in the last read still counts as success.
    for (;;) {
        u32 status = 0;
        if (BootSWD_A::OcdRegReadU32(session, OCD_STATUS, &status) != 0) return SetResult(qvlerr::FATAL);
        if ((status & bit) != 0) return SetResult(0);
        if (SteadyClockMs() - start > timeoutMs) return SetResult(qvlerr::TIMEOUT);
    }
}

u32 WriteIdRegisters(const FlashSession& session, const u32 words[4])
{
    // Lives for the whole function, so it spans all four register writes and also ends when one of
    // them fails and returns early.
    SecretExchange secret(session.driver);
    for (u32 k = 0; k < 4; ++k) {
        const u32 result = BootSWD_A::OcdRegWriteU32(session, OCD_ID_REGISTERS[k], words[k]);
        if (result != 0) return result;
    }
    return 0;
}

void ResetPulseWait(const FlashSession& session, u8 level)
{
    session.driver->SetReset(level);
    Wait_ms(RESET_WAIT_MS);
}

// The 16 bytes read at `address`; false when a read failed.
bool ReadRecord(const FlashSession& session, u32 address, u8* record)
{
    // A failed read is acceptable here because the caller falls back to the device table, so it
    // should not be left behind as the recorded result.
    ResultRecordingOff off;
    return BootSWD_A::CpuMemRead(session, address, record, ID_LENGTH) == 0;
}

}  // namespace

u32 Task_Connect_SWD_A::Run(const FlashSession& session)
{
    EventControl& events = *session.events;
    DeviceInfo& device = *session.device;
    events.Begin(EVENT_OP_CONNECT, 0, false);
    const u32 deviceCode = device.swdTargetId;
    device.bootCodeText = string_Format("%08X", deviceCode);
    u32 result = 0;
    // Tested first, so that nothing is written to a device without a table entry.
    if (!UtilitySWD_A::IsFlashLibraryDevice(deviceCode)) result = SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    if (result == 0) result = _AuthenticateOcdID(session);
    if (result == 0) result = BootSWD_A::ResetReleaseAndHalt(session);
    if (result == 0) {
        result = BootSWD_A::CpuMemReadModifyWriteU32(session, SwdSystemRegisters::DEBUG_CONTROL,
                                                     SwdSystemRegisters::DEBUG_CONTROL_BIT, 0);
    }
    if (result == 0 && UtilitySWD_A::SupportDFLCTL(deviceCode)) {
        result = BootSWD_A::CpuMemWriteU8(session, SwdSystemRegisters::DFLCTL, 1);
    }
    if (result == 0) {
        SetResult(0);
        result = SwdSystemRegisters::WriteProtectedControl(session, deviceCode, 0x80);
    }
    if (result == 0) result = BootSWD_A::OcdRegWriteU32(session, OCD_CONTROL, 0);
    if (result == 0) result = _SetDeviceInfo(session, deviceCode);
    if (result == 0) {
        const bool complete = device.IsLoadCompleted();
        // On a reconnect the first operand is already true, so the creation call is skipped and
        // the external areas from the first connect are kept.
        const bool supported = complete || ExternalMemory::CreateValidExternalMemoryAreas(
                                               deviceCode, device.protocolCode, device.externalMemoryAreas);
        if (supported) {
            if (complete) device.memory.RemoveArea(AREA_EXTERNAL_FLASH);
            if (device.externalLoader.IsLoaded()) result = device.CreateExternalMemoryInfo();
            if (result == 0) device.externalMemory = true;
        }
        if (result == 0) result = SetResult(0);
    }
    events.End(result);
    return result;
}

u32 Task_Connect_SWD_A::_AuthenticateOcdID(const FlashSession& session)
{
    // Pulses the reset under OCD control and decides from the status how to go on. A clock error
    // ends the connect. With the security state bit set no ID code is sent at all: debugging must
    // be enabled and the secure bit set. Otherwise an open status succeeds at once, and only a
    // closed device goes on to the ID code loop.
    SetResult(0);
    if (BootSWD_A::OcdRegWriteU32(session, OCD_CONTROL, 0x00010100) != 0) return SetResult(qvlerr::FATAL);
    ResetPulseWait(session, 2);
    ResetPulseWait(session, 0);
    u32 status = 0;
    if (BootSWD_A::OcdRegWriteU32(session, OCD_CONTROL, 0x00000100) != 0 ||
        BootSWD_A::OcdRegReadU32(session, OCD_STATUS, &status) != 0) {
        return SetResult(qvlerr::FATAL);
    }
    if ((status & STATUS_CLOCK_ERROR) != 0) return SetResult(qvlerr::CPU_CLOCK);
    if ((status & STATUS_SECURITY_STATE) != 0) {
        if ((status & STATUS_DEBUG_ENABLED) == 0) return SetResult(qvlerr::CONNECT_DEBUG_DISABLED);
        if ((status & STATUS_SECURE) == 0) return SetResult(qvlerr::CONNECT_NON_SECURE);
        return SetResult(0);
    }
    if ((status & STATUS_OPEN) != 0) return SetResult(0);

    const u32 tries = ConnectDataTries(session);
    IdCode id;
    // Preset for the case that there are no tries, where the loop body does not run and the device
    // stays locked.
    u32 result = SetResult(qvlerr::DEVICE_AUTHENTICATION);
    for (u32 attempt = 0; attempt < tries; ++attempt) {
        if (attempt != 0) session.events->Warning(EVENT_WARNING_ID_REJECTED);
        // Refilled for each try so that nothing of a rejected code remains in the buffer.
        id.fill(0xFF);
        result = GetConnectValue(session, DeviceInfo::CONNECT_KIND_ID_CODE, attempt, id.data(), ID_LENGTH);
        if (result != 0) break;
        u32 words[4];
        for (u32 k = 0; k < 4; ++k) {
            // The words run from the end of the code to its start, each with its first byte on
            // top. For the bytes 00 01 to 0F, words[0] is 0x0C0D0E0F and words[3] is 0x00010203.
            const u8* b = id.data() + 12 - 4 * k;
            words[k] = u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | b[3];
        }
        IdCode reversed;
        std::reverse_copy(id.begin(), id.end(), reversed.begin());
        // The erase-all pattern is compared with the code in reversed byte order. A match starts
        // an erase of the device, so this test must come before the ordinary unlock.
        if (std::equal(reversed.begin(), reversed.end(), SWD_ERASE_ALL_ID)) {
            result = _EraseIDCodeZuTaPOK(session, words);
        } else {
            SetResult(0);
            if (WriteIdRegisters(session, words) != 0) {
                result = SetResult(qvlerr::FATAL);
            } else {
                session.device->idAuthenticated = true;
                result = WaitStatusBit(session, STATUS_OPEN, ID_CHECK_TIMEOUT_MS);
                // When the open bit does not appear in time after the code was written, the code
                // counts as rejected. The conversion matters because DEVICE_AUTHENTICATION is the
                // only failure that lets the loop try the next code; a timeout in the erase branch
                // is not converted and ends it.
                if (result == qvlerr::TIMEOUT) result = SetResult(qvlerr::DEVICE_AUTHENTICATION);
            }
        }
        std::memset(words, 0, sizeof words);
        reversed.fill(0);
        if (result == 0) {
            // Only a code that worked is kept, and it is stored before the local buffer is
            // overwritten.
            session.device->GetConnectData(DeviceInfo::CONNECT_KIND_ID_CODE)->assign(id.begin(), id.end());
            break;
        }
        if (result != qvlerr::DEVICE_AUTHENTICATION) break;
    }
    id.fill(0);
    return result;
}

u32 Task_Connect_SWD_A::_EraseIDCodeZuTaPOK(const FlashSession& session, const u32 words[4])
{
    SetResult(0);
    AbstractDriver* link = session.driver;
    // The present reset level is remembered because the sequence below changes it several times;
    // it is put back once the device is open again.
    u8 level = 0;
    link->GetReset(&level);
    // The erase code is written first, then the debug port is disabled across the change of reset
    // level and enabled again so that the erased bit can be polled.
    u32 result = WriteIdRegisters(session, words);
    if (result == 0) result = UtilitySWD_A::DisableDAP(session);
    if (result != 0) return result;
    ResetPulseWait(session, 2);
    result = UtilitySWD_A::EnableDAP(session);
    if (result == 0) result = WaitStatusBit(session, STATUS_ERASED, eraseAllTimeoutMs_);
    if (result != 0) return result;
    ResetPulseWait(session, 0);
    // After the erase the ID registers get all ones in place of the erase code, and the device
    // then has to report open within 5000 ms.
    const u32 cleared[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    result = WriteIdRegisters(session, cleared);
    if (result != 0) return result;
    ResetPulseWait(session, 2);
    result = WaitStatusBit(session, STATUS_OPEN, REOPEN_TIMEOUT_MS);
    if (result != 0) return result;
    ResetPulseWait(session, level);
    return SetResult(0);
}

u32 Task_Connect_SWD_A::_SetDeviceInfo(const FlashSession& session, u32 deviceCode)
{
    DeviceInfo& device = *session.device;
    // The id with its highest byte first: 0x001B0447 becomes 00 1B 04 47.
    const std::vector<u8> signature = {static_cast<u8>(deviceCode >> 24), static_cast<u8>(deviceCode >> 16),
                                       static_cast<u8>(deviceCode >> 8), static_cast<u8>(deviceCode)};
    // Checked before any field is assigned, so a different device leaves the loaded description
    // unchanged.
    if (device.IsLoadCompleted() && device.deviceCode != signature) return SetResult(qvlerr::DEVICE_MISMATCH);
    device.deviceCode = signature;
    device.protocolCode = PROTOCOL_CODE;

    const u32 uidType = UtilitySWD_A::UidPrdRegType(deviceCode);
    u8 uid[ID_LENGTH] = {};
    u8 name[ID_LENGTH] = {};
    bool named = false;
    if (uidType == 1 || uidType == 2) {
        const bool first = uidType == 1;
        // Both records are needed; if the first read fails the second is not attempted, and the
        // name comes from the table.
        named = ReadRecord(session, first ? 0x01011110 : 0x01008190, uid) &&
                ReadRecord(session, first ? 0x01011120 : 0x010080F0, name);
        if (named) {
            std::string text = GetSignatureDeviceName(name, ID_LENGTH);
            // Type 1 devices hold the name back to front, so only their text is turned round,
            // whereas the unique ID is reversed for both types.
            if (first) std::reverse(text.begin(), text.end());
            device.productName = text;
            std::reverse(uid, uid + ID_LENGTH);
            device.identificationText = string_ToString(uid, ID_LENGTH);
        }
    }
    // Reached by devices without these records as well as after a failed read, so neither makes
    // the connect fail. The old identification text is cleared so that it cannot be taken for this
    // device's.
    if (!named) {
        device.productName = UtilitySWD_A::GetDeviceName(deviceCode);
        device.identificationText.clear();
    }

    // Built in a separate object, so a failing read or a mismatch leaves the map of the device as
    // it was.
    MemoryInfo fresh;
    const u32 result = BuildSwdMemoryAreas(
        UtilitySWD_A::GetAreaMapType(deviceCode), PROTOCOL_CODE,
        [&](u32 address, u32* value) { return BootSWD_A::CpuMemReadU32(session, address, value); },
        [&](bool* dualBank) { return UtilitySWD_A::ReadBankMode(session, dualBank); }, fresh);
    if (result != 0) return result;
    if (device.IsLoadCompleted()) {
        const auto& areas = fresh.GetAreas();
        // The counts are compared as well, because the search only proves that each new area
        // exists in the stored map and would miss a stored area that is no longer there.
        const bool same = areas.size() == device.memory.GetAreas().size() &&
                          std::all_of(areas.begin(), areas.end(),
                                      [&](const tag_QVL_MemoryAreaInfo& a) { return device.memory.CompareArea(a); });
        if (!same) return SetResult(qvlerr::DEVICE_MISMATCH);
    } else {
        device.memory = fresh;
    }
    return SetResult(0);
}
