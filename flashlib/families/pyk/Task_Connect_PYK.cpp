/*
 * Takes PYK devices into boot mode and finds out what they are. EnterBootMode moves the pins and
 * prepares the port for the three tasks, and ConnectStep wraps each task's work in its events. The
 * common task stops once the answer to the mode byte is recorded; the framed and low-power tasks
 * go on from there, or make the entry themselves when CONNECT_FLAG_PYK_IN_BOOT_MODE is not set.
 * Both then fill in the session's device or, if its parameters were loaded beforehand, compare
 * against them unless the device check is off. Link waits are changed between commands, so the
 * order of steps matters.
 */
#include "families/pyk/Task_Connect_PYK.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/pyk/BootPYKA.h"
#include "families/pyk/BootPYKB.h"
#include "families/pyk/PYKAreas.h"
#include "families/pyk/UtilityPYK.h"
#include "link/AbstractDriver.h"

namespace {

// A view of one pin sequence: words points to a static table and owns nothing, count is the length
// that RunModeEntry is given.
struct Pattern {
    const u16* words;
    u8 count;
};

// The order of the words is the order of the sequence. COMMON_OTHER has one word more than
// FRAMED_OTHER, 0x2840 before the last; the low-power tables differ from FRAMED_MODE1 and
// COMMON_OTHER in their last word alone.
constexpr u16 FRAMED_MODE1[] = {0x4008, 0x4009, 0x2820, 0x0008, 0x0007, 0x2840, 0x0009, 0x2820};
constexpr u16 FRAMED_OTHER[] = {0x4008, 0x2820, 0x0008, 0x0007, 0x2820};
constexpr u16 COMMON_OTHER[] = {0x4008, 0x2820, 0x0008, 0x0007, 0x2840, 0x2820};
constexpr u16 LOW_POWER_MODE1[] = {0x4008, 0x4009, 0x2820, 0x0008, 0x0007, 0x2840, 0x0009, 0x2810};
constexpr u16 LOW_POWER_OTHER[] = {0x4008, 0x2820, 0x0008, 0x0007, 0x2840, 0x2810};

// Takes the count from the array's type, so it cannot drift from the table: LOW_POWER_OTHER gives
// 6. The cast limits a table to 255 words.
template <size_t N>
constexpr Pattern Of(const u16 (&words)[N])
{
    return Pattern{words, static_cast<u8>(N)};
}

constexpr u32 BOOT_RATE = 115200;
constexpr u32 INTERFACE_TYPE_MODE_BYTE = 1;
constexpr u32 DATA_WAIT_ENTRY = 182;
constexpr u32 FRAME_WAIT_ENTRY = 62;
constexpr u32 FRAME_WAIT_SLOW = 1000;
constexpr u32 FRAME_WAIT_LOW_POWER = 1;
constexpr u32 FAST_DEVICE_MHZ = 15;
constexpr u32 ID_LENGTH = 10;
constexpr u32 ID_LENGTH_TYPE_D = 16;
constexpr u8 VOLTAGE_NORMAL = 33;
constexpr u8 VOLTAGE_LOW = 20;
constexpr u8 VOLTAGE_LOW_PROTOCOL_8 = 16;
constexpr u32 PROTOCOL_NUMBER_8 = 8;

// These two tools are restricted below: the framed task goes on with them only for
// PROTOCOL_TYPE_A, the low-power task only if the data flash flag is not set.
bool IsFirstEmulator(u32 tool)
{
    return tool == TOOL_NOXA || tool == TOOL_DURRA;
}

// The connect step as the caller sees it: its begin and end around the work.
template <class Work>
u32 ConnectStep(const FlashSession& session, Work work)
{
    // Early returns inside the work end up here, so End is sent with the final result even if the
    // connection fails halfway.
    session.events->Begin(EVENT_OP_CONNECT, 0, false);
    const u32 result = work();
    session.events->End(result);
    return result;
}

// A fresh connection state (a connection against loaded parameters needs
// them loaded), the line at the boot rate, the pins through the pattern, the
// reset released on an emulator, the port on, and the waits of the mode entry.
u32 EnterBootMode(const FlashSession& session, u32 flags, const Pattern& pattern, bool lowPower)
{
    DeviceInfo& device = *session.device;
    // Tested before the state is cleared and the link is touched, so a refused call changes
    // neither.
    if ((flags & CONNECT_FLAG_DEVICE_CHECK_OFF) != 0 && !device.IsLoadCompleted()) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    device.ClearConnectionState();
    AbstractDriver* link = session.driver;
    u32 result = link->SetBaudrate(BOOT_RATE);
    if (result == 0) result = link->RunModeEntry(pattern.count, pattern.words);
    if (result != 0) return result;
    // A reset level of 0 after the pattern is reported at once as RESET_RELEASE, not later as a
    // command that gets no answer.
    if (IsEmulatorTool(link->GetType())) {
        tag_QVL_TargetStatus status = {};
        result = link->GetTargetStatus(&status);
        if (result != 0) return result;
        if (status.resetLevel == 0) return SetResult(qvlerr::RESET_RELEASE);
    }
    if (lowPower) link->SetFrameWait(FRAME_WAIT_LOW_POWER);
    result = link->EnableCommPort(true);
    if (result != 0) return result;
    if (!lowPower) {
        link->SetDataWait(DATA_WAIT_ENTRY);
        link->SetFrameWait(FRAME_WAIT_ENTRY);
    }
    return 0;
}

bool ModeByteFlag(const FlashSession& session)
{
    return session.driver->GetInterfaceType() == INTERFACE_TYPE_MODE_BYTE;
}

}  // namespace

u32 Task_Connect_PYK::Run(const FlashSession& session)
{
    return ConnectStep(session, [&] { return _RunInternal(session); });
}

// Settles the ID length from the signature, takes a stored ID of that length or asks the caller
// for one, and has the device check it. The recorded error of the refused Reset is cleared first,
// since that refusal is the expected way in.
u32 Task_Connect_PYK::_AuthenticateID(const FlashSession& session, u32 mhz)
{
    AbstractDriver* link = session.driver;
    DeviceInfo& device = *session.device;
    SetResult(0);
    link->SetFrameWait(UtilityPYK::Wait(44, mhz));
    BootPYKA::SigData signature;
    u32 length = ID_LENGTH;
    if (BootPYKA::GetSignature(link, &signature) == 0) {
        const u8* code = signature.DeviceCode();
        // Device codes 10 00 0B and 10 00 0C take a 16-byte ID, the others 10 bytes. A stored ID
        // counts only if its size is equal to this length, so a 10-byte one left from another
        // device makes QueryID run again.
        if (UtilityPYK::CompareDeviceCode(code, 0x10, 0x00, 0x0B) || UtilityPYK::CompareDeviceCode(code, 0x10, 0x00, 0x0C))
            length = ID_LENGTH_TYPE_D;
    } else {
        // The signature may be refused before authentication. That is no failure here: the 10-byte
        // length stays and the recorded error is dropped.
        SetResult(0);
    }
    // The buffer fits the longer ID; the 0xFF fill gives a defined value to bytes that QueryID
    // does not write.
    u8 id[ID_LENGTH_TYPE_D];
    std::memset(id, 0xFF, sizeof id);
    std::vector<u8>& stored = *device.GetConnectData(DeviceInfo::CONNECT_KIND_ID_CODE);
    if (stored.size() == length) {
        std::copy(stored.begin(), stored.end(), id);
    } else if (session.events->QueryID(1, length, id) != 0) {
        return SetResult(qvlerr::CANCELED);
    }
    link->SetFrameWait(FRAME_WAIT_SLOW);
    const u32 result = BootPYKA::CheckIDAuth(link, id, length);
    if (result != 0) return result;
    // Kept only after the device has accepted it, so a mistyped ID is not reused by the next
    // connect. stored refers to the device's own connect data, which this changes in place.
    stored.assign(id, id + length);
    device.knownIdCode = stored;
    std::memset(id, 0, sizeof id);
    return 0;
}

u32 Task_Connect_PYK::_RunInternal(const FlashSession& session)
{
    AbstractDriver* link = session.driver;
    DeviceInfo& device = *session.device;
    SetResult(0);
    u32 result;
    if ((flags_ & CONNECT_FLAG_PYK_IN_BOOT_MODE) == 0) {
        result = EnterBootMode(session, flags_, mode1_ ? Of(FRAMED_MODE1) : Of(FRAMED_OTHER), false);
        if (result == 0) result = BootPYKA::SetMode(link, ModeByteFlag(session));
        if (result != 0) return result;
    }
    const bool low = (flags_ & CONNECT_FLAG_LOW_VOLTAGE) != 0;
    // Without the low-voltage flag the device type does not matter and the value is 33; with it,
    // type 8 gets 16 and other types 20.
    const u8 voltage = !low ? VOLTAGE_NORMAL : device.deviceType == PROTOCOL_NUMBER_8 ? VOLTAGE_LOW_PROTOCOL_8 : VOLTAGE_LOW;

    // No wait can be derived from the frequency before the device has reported it, so a long fixed
    // one covers this command.
    link->SetFrameWait(FRAME_WAIT_SLOW);
    u8 mhz = 0;
    u8 second = 0;
    // The device is told the new rate while the line still runs at the old one. The link follows
    // further down, after the answer has arrived; changing it earlier would lose that answer.
    result = BootPYKA::SetBaudrate(link, rate_, voltage, &mhz, &second);
    if (result == qvlerr::TIMEOUT) return SetResult(qvlerr::DEVICE_NOT_RESPONDING);
    if (result != 0) return result;
    // Every wait below divides by the frequency.
    if (mhz == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED, "0 MHz");
    device.systemClock = u32{mhz} * 1000000;
    result = link->SetBaudrate(rate_);
    if (result != 0) return result;

    link->SetFrameWait(UtilityPYK::Wait(51, mhz));
    result = BootPYKA::Reset(link);
    // A device that still wants its ID code refuses Reset in this way. The result becomes that of
    // the authentication, so an accepted ID leads on to the signature.
    if (result == qvlerr::DEVICE_UNKNOWN_COMMAND) {
        result = _AuthenticateID(session, mhz);
    }
    if (result != 0) return result;

    link->SetFrameWait(UtilityPYK::Wait(44, mhz));
    BootPYKA::SigData signature;
    // Read again even after an authentication, because the copy used there was local and may not
    // have been readable yet.
    result = BootPYKA::GetSignature(link, &signature);
    if (result != 0) return result;

    // Stays 0 until the kind, emulator and data flash checks have passed, so a refused device does
    // not leave the code of an earlier one behind.
    device.protocolCode = 0;
    const std::optional<PYKDeviceKind> kind = UtilityPYK::GetDeviceKind(signature.DeviceCode());
    if (!kind) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    if (kind->protocolCode != UtilityPYK::PROTOCOL_TYPE_A && IsFirstEmulator(link->GetType())) {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    // An end of 0 means no data flash; any other end below the fixed start would describe an area
    // that ends before it begins.
    const u32 dataEnd = signature.DataFlashEnd();
    if (dataEnd != 0 && dataEnd < PYK_DATA_FLASH_START) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    device.protocolCode = kind->protocolCode;
    // At 16 MHz no data wait is used; at 15 MHz and below it is computed from the device kind's
    // own numerator.
    link->SetDataWait(mhz > FAST_DEVICE_MHZ ? 0 : UtilityPYK::Wait(kind->dataWaitNumerator, mhz));

    const std::vector<u8> code(signature.bytes.begin(), signature.bytes.end());
    // The whole signature is compared, not just the three-byte device code.
    if ((flags_ & CONNECT_FLAG_DEVICE_CHECK_OFF) == 0 && device.IsLoadCompleted() && device.deviceCode != code) {
        return SetResult(qvlerr::DEVICE_MISMATCH);
    }
    // Loaded parameters are kept as they are; the description below is built only for a device
    // that had none.
    if (device.IsLoadCompleted()) return SetResult(0);

    device.supportFAW = device.deviceType != UtilityPYK::DEVICE_TYPE_COMMON;
    device.deviceCode = code;
    device.productName = GetSignatureDeviceName(signature.Name(), 10);
    const u8* c = signature.DeviceCode();
    // Bytes 0x10, 0x00, 0x0B give "10 00 0B", and version bytes 1, 2, 3 give "V1.23".
    device.deviceCodeText = string_Format("%02X %02X %02X", c[0], c[1], c[2]);
    const u8* v = signature.Version();
    device.versionText = string_Format("V%d.%d%d", v[0], v[1], v[2]);
    device.memory = PYKFramedAreas(device.deviceType, device.memory, *kind, signature.CodeFlashEnd(), dataEnd);
    return SetResult(0);
}

u32 Task_Connect_PYKCommon::Run(const FlashSession& session)
{
    return ConnectStep(session, [&] { return _RunInternal(session); });
}

u32 Task_Connect_PYKCommon::_RunInternal(const FlashSession& session)
{
    SetResult(0);
    u32 result = EnterBootMode(session, flags_, mode1_ ? Of(FRAMED_MODE1) : Of(COMMON_OTHER), false);
    if (result != 0) return result;
    result = BootPYKA::SetModeAutoDetect(session.driver, ModeByteFlag(session), answer_);
    if (result == 0 && UtilityPYK::IsLowPowerAnswer(*answer_)) {
        // From this answer on the device is spoken to in the low-power protocol, so the link is
        // switched to odd parity, with a short pause, before the inner engine sends its first
        // command.
        session.driver->SetMode(AbstractDriver::DRIVER_MODE_PARITY, AbstractDriver::DRIVER_PARITY_ODD);
        Wait_ms(2);
    }
    return result;
}

u32 Task_Connect_PYKLP::Run(const FlashSession& session)
{
    return ConnectStep(session, [&] { return _RunInternal(session); });
}

u32 Task_Connect_PYKLP::_RunInternal(const FlashSession& session)
{
    AbstractDriver* link = session.driver;
    DeviceInfo& device = *session.device;
    SetResult(0);
    u32 result;
    if ((flags_ & CONNECT_FLAG_PYK_IN_BOOT_MODE) == 0) {
        result = EnterBootMode(session, flags_, mode1_ ? Of(LOW_POWER_MODE1) : Of(LOW_POWER_OTHER), true);
        if (result == 0) result = BootPYKB::SetMode(link, ModeByteFlag(session));
        if (result != 0) return result;
    }
    u32 codeSize = 0;
    u16 crc = 0;
    // Used for the size it returns and as proof that the device answers; the CRC itself is not
    // needed here and the next call overwrites it.
    result = BootPYKB::ChipCRC(link, true, &codeSize, &crc);
    if (result == qvlerr::TIMEOUT) return SetResult(qvlerr::DEVICE_NOT_RESPONDING);
    if (result != 0) return result;
    device.protocolCode = UtilityPYK::PROTOCOL_LOW_POWER;
    u32 dataSize = 0;
    const bool hasDataFlash = (flags_ & CONNECT_FLAG_PYK_DATA_FLASH) != 0;
    if (hasDataFlash) {
        result = BootPYKB::ChipCRC(link, false, &dataSize, &crc);
        if (result != 0) return result;
        if (IsFirstEmulator(link->GetType())) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        // Overlapping areas would hide the data flash behind the code flash.
        if (dataSize != 0 && codeSize > PYK_LP_DATA_FLASH_START) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    link->SetFrameWait(FRAME_WAIT_LOW_POWER);
    const MemoryInfo fresh = PYKLowPowerAreas(device.deviceType, codeSize, hasDataFlash ? dataSize : 0);
    // This connection reads sizes but no signature. The product name is therefore cleared, so that
    // none stays from an earlier device, and loaded parameters can be matched by memory layout
    // alone.
    if (!device.IsLoadCompleted()) {
        device.productName.clear();
        device.memory = fresh;
    } else if ((flags_ & CONNECT_FLAG_DEVICE_CHECK_OFF) == 0 && !device.memory.CompareMemoryInfo(fresh)) {
        return SetResult(qvlerr::DEVICE_MISMATCH);
    }
    return SetResult(0);
}
