/*
 * Drives a target through a USB emulator by turning the link calls into commands of a QMXInterface
 * that runs on a USB transport. Open finds and opens the transport, builds the interface on it and
 * then sees to the firmware; Close takes this down in reverse. Protocol and interface type
 * together pick a code from a table, and EnableCommPort sends that code to switch traffic on. The
 * interface object exists only during a session, so public methods that use it check open_ first.
 */
#include "link/Driver_NoxaVeska.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"

namespace {

constexpr u32 TRANSFER_SIZE = 2048;
// Exactly the port bits that PIN_MAP names: 0, 1, 2, 4, 5 and 8. The reset pin is bit 10 and lies
// outside, so SetIO cannot disturb it.
constexpr u16 PIN_MASK = 0x137;
constexpr u16 RESET_PIN = 0x400;
constexpr u16 ALL_PINS = 0xFFF;
constexpr u32 MAX_BURST = 0x40000;
constexpr u32 MAX_BURST_REPLY = 255;

// Logical pin i of SetIO and GetIO is port bit PIN_MAP[i] of the emulator.
constexpr u32 PIN_MAP[6] = {2, 4, 8, 5, 0, 1};

// Moves each logical pin to its port bit and ignores bits above the sixth. Pins 0 and 2, logical
// value 5, become port bits 2 and 8, which is 0x104.
u16 ToPort(u32 logical)
{
    u16 port = 0;
    for (u32 i = 0; i < 6; ++i) {
        if ((logical & (1u << i)) != 0) port = static_cast<u16>(port | (1u << PIN_MAP[i]));
    }
    return port;
}

// The reverse of ToPort: 0x104 gives 5 again, and port bits without a logical pin are dropped.
u32 FromPort(u16 port)
{
    u32 logical = 0;
    for (u32 i = 0; i < 6; ++i) {
        if ((port & (1u << PIN_MAP[i])) != 0) logical |= 1u << i;
    }
    return logical;
}

struct InterfaceCode {
    u32 protocol;
    u32 interfaceType;
    u16 code;
};

// The emulator's interface code of each protocol and interface it serves.
constexpr InterfaceCode INTERFACE_CODES[] = {
    {PROTOCOL_GENERIC_ORV, INTERFACE_SERIAL, 1},
    {PROTOCOL_GENERIC_ORV, INTERFACE_WISP, 20},
    {PROTOCOL_GENERIC_ZANT, INTERFACE_SERIAL_ECHO, 17},
    {PROTOCOL_GENERIC_ZANT, INTERFACE_SERIAL, 18},
    {PROTOCOL_GENERIC_ZANT, INTERFACE_SERIAL_SLOW, 19},
    {PROTOCOL_PYK, INTERFACE_SERIAL_ECHO, 22},
    {PROTOCOL_PYK_ALTERNATE, INTERFACE_SERIAL_ECHO, 22},
    {PROTOCOL_PYK_COMMON, INTERFACE_SERIAL_ECHO, 22},
    {PROTOCOL_PYKLP, INTERFACE_SERIAL_ECHO, 23},
    {PROTOCOL_GENERIC_HALCYRA, INTERFACE_SERIAL, 1},
    {PROTOCOL_GENERIC_VOKR, INTERFACE_SERIAL, 32},
    {PROTOCOL_GENERIC_LYX, INTERFACE_SERIAL, 1},
    {PROTOCOL_GENERIC_LYX, INTERFACE_SWD, 64},
    {PROTOCOL_GENERIC_DROV, INTERFACE_SERIAL, 1},
    {PROTOCOL_GENERIC_DROV, INTERFACE_SERIAL_SLOW, 80},
};

// The PYK engines' protocols: the emulator powers the target for them.
constexpr bool IsPykProtocol(u32 protocol)
{
    return protocol == PROTOCOL_PYK || protocol == PROTOCOL_PYK_ALTERNATE || protocol == PROTOCOL_PYK_COMMON;
}

}  // namespace

Driver_NoxaVeska::Driver_NoxaVeska(u32 tool, u32 protocol) : tool_(tool), protocol_(protocol) {}

Driver_NoxaVeska::~Driver_NoxaVeska()
{
    // Releasing the link must not replace the result its session reports.
    ResultRecordingOff quiet;
    Close(0);
}

u32 Driver_NoxaVeska::GetType() const
{
    return tool_;
}

u32 Driver_NoxaVeska::GetInterfaceType() const
{
    return interfaceType_;
}

u32 Driver_NoxaVeska::GetTransferSize() const
{
    return TRANSFER_SIZE;
}

u32 Driver_NoxaVeska::GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records)
{
    return AbstractUsb::GetCommList(tool, most, records);
}

// Looks up the code for this protocol and interface. No entry has code 0, which stays free to mean
// that no interface is selected.
bool Driver_NoxaVeska::_InitializeInterface()
{
    powerFlag_ = 0;
    interfaceCode_ = 0;
    if (IsPykProtocol(protocol_)) powerFlag_ = 1;
    for (const InterfaceCode& entry : INTERFACE_CODES) {
        if (entry.protocol == protocol_ && entry.interfaceType == interfaceType_) {
            interfaceCode_ = entry.code;
            return true;
        }
    }
    return false;
}

u32 Driver_NoxaVeska::Open(const char* port, u32 interfaceType, u32 flags)
{
    Close(0);
    interfaceType_ = interfaceType;
    // An unsupported pair is refused before any USB traffic, and also when the flags ask for
    // nothing to be opened.
    if (!_InitializeInterface()) return SetResult(qvlerr::TOOL_CONFIG_NOT_SUPPORTED);
    if ((flags & OPEN_FLAG_NOTHING) != 0) return SetResult(0);

    transport_.reset(AbstractUsb::CreateUsb(tool_));
    if (!transport_) return SetResult(qvlerr::FATAL);
    std::string serialNumber;
    u32 result = transport_->Find(port != nullptr ? port : "", serialNumber);
    if (result != 0) return result;
    result = transport_->Open(serialNumber);
    if (result != 0) return result;
    name_ = transport_->GetName();

    interface_ = std::make_unique<QMXInterface>(*transport_, tool_);
    // Set before the firmware step, so that Close afterwards still deals with the pins and the
    // power even if that step fails.
    open_ = true;
    return _InitializeFirmware((flags & LINK_OPEN_FORCE_FIRMWARE_UPDATE) != 0);
}

// The type decides how the target is left: 0 holds reset low, 1 leaves the pins alone, 2 stops
// driving them all, and 3 pulls reset low for 500 ms and then lets go. During a session an unknown
// type is refused before anything is torn down, so the link stays open.
u32 Driver_NoxaVeska::Close(u32 closeType)
{
    if (open_ && interface_) {
        switch (closeType) {
        case 0: interface_->SetPort(ALL_PINS, RESET_PIN, 0); break;
        case 1: break;
        case 2: interface_->SetPort(ALL_PINS, 0, 0); break;
        case 3:
            interface_->SetPort(ALL_PINS, RESET_PIN, 0);
            Wait_ms(500);
            interface_->SetPort(ALL_PINS, 0, 0);
            break;
        default: return SetResult(qvlerr::INVALID_ARGUMENT);
        }
        interface_->Trans(0);
        interface_->SetPower(0, powerFlag_);
    }
    open_ = false;
    portEnabled_ = false;
    // The interface was built on the transport, so it has to go first.
    interface_.reset();
    if (transport_) {
        transport_->Close();
        transport_.reset();
    }
    return SetResult(0);
}

// Uses interface_ without a check, so callers must have made sure that the link is open.
u32 Driver_NoxaVeska::_CheckTargetPowerSupply() const
{
    EINFData info;
    const u32 result = interface_->GetEINF(&info);
    if (result != 0) return result;
    if (!info.targetPowered) return SetResult(qvlerr::NO_TARGET_POWER);
    return SetResult(0);
}

u32 Driver_NoxaVeska::GetCommStatus(tag_QVL_CommStatus* status) const
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (status == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    EINFData info;
    const u32 result = interface_->GetEINF(&info);
    if (result != 0) return result;
    // Cleared only after the query has succeeded, so a failed call leaves the caller's record as
    // it was.
    std::memset(status, 0, sizeof(*status));
    string_CopyTo(name_, status->name, sizeof(status->name), true);
    status->firmwareVersionAtOpen = versionAtOpen_;
    status->firmwareVersion = info.firmwareVersion;
    status->busVoltage = info.busVoltage;
    return SetResult(0);
}

u32 Driver_NoxaVeska::GetTargetStatus(tag_QVL_TargetStatus* status) const
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (status == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    EINFData info;
    u32 result = interface_->GetEINF(&info);
    if (result != 0) return result;
    u16 first = 0, drive = 0, level = 0, input = 0;
    result = interface_->GetPort(&first, &drive, &level, &input);
    if (result != 0) return result;
    std::memset(status, 0, sizeof(*status));
    status->targetVoltage = info.targetVoltage;
    status->targetFlag = info.targetFlag ? 1 : 0;
    // Reset and pin levels come from the input word here, whereas GetIO reports the words for
    // level and direction that are being driven.
    status->resetLevel = (input & RESET_PIN) != 0 ? 1 : 0;
    status->pinLevels = FromPort(input);
    return SetResult(0);
}

u32 Driver_NoxaVeska::SetPowerSupply(u16 voltage)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (tool_ == TOOL_DURRA) return SetResult(qvlerr::NOT_SUPPORTED);
    EINFData info;
    const u32 result = interface_->GetEINF(&info);
    if (result != 0) return result;
    // Supplying a target that already has power is refused, but 0 passes, so the supply can still
    // be switched off.
    if (info.targetPowered && voltage != 0) return SetResult(qvlerr::POWER_ALREADY_SUPPLIED);
    return interface_->SetPower(voltage, powerFlag_);
}

u32 Driver_NoxaVeska::SetIO(u32 levels, u32 directions)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    // SetPort takes the directions before the levels, the other way round from this method's own
    // parameters.
    return interface_->SetPort(PIN_MASK, ToPort(directions), ToPort(levels));
}

u32 Driver_NoxaVeska::GetIO(u32* levels, u32* directions) const
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (levels == nullptr || directions == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u16 first = 0, drive = 0, level = 0, input = 0;
    const u32 result = interface_->GetPort(&first, &drive, &level, &input);
    if (result != 0) return result;
    *levels = FromPort(level & PIN_MASK);
    *directions = FromPort(drive & PIN_MASK);
    return SetResult(0);
}

// Level 0 drives reset low, 2 stops driving it and other values drive it high. Both branches work
// out the same pair of drive and level; the tools differ only in the command that carries it.
u32 Driver_NoxaVeska::SetReset(u8 level)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (tool_ == TOOL_NOXA || tool_ == TOOL_DURRA) {
        return interface_->SetPort(RESET_PIN, level == 2 ? 0 : RESET_PIN, level == 0 ? 0 : RESET_PIN);
    }
    return interface_->SetReset(level != 2 ? 1 : 0, level != 0 ? 1 : 0);
}

u32 Driver_NoxaVeska::GetReset(u8* level) const
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (level == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u16 first = 0, drive = 0, driven = 0, input = 0;
    const u32 result = interface_->GetPort(&first, &drive, &driven, &input);
    if (result != 0) return result;
    // Mirrors SetReset: a pin that is not driven reads back as 2, whatever level is set for it.
    if ((drive & RESET_PIN) != 0) {
        *level = (driven & RESET_PIN) != 0 ? 1 : 0;
    } else {
        *level = 2;
    }
    return SetResult(0);
}

u32 Driver_NoxaVeska::RunModeEntry(u8 count, const u16* sequence)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (count != 0 && sequence == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // The sequence is not started on a target without power.
    const u32 result = _CheckTargetPowerSupply();
    if (result != 0) return result;
    return interface_->ExConfig(count, sequence);
}

u32 Driver_NoxaVeska::EnableCommPort(bool enable)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    portEnabled_ = enable;
    // Code 0 deselects the interface. SendRecv and SendRecvBurst refuse to work until traffic is
    // enabled, and Close switches it off again.
    return interface_->SetInterface(enable ? interfaceCode_ : 0);
}

u32 Driver_NoxaVeska::SetTimeout(u32 milliseconds)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    const u32 result = interface_->SetTimeout(milliseconds == 0 ? 5000 : milliseconds);
    // The transfer waits longer than the emulator, so the emulator's own time-out answer arrives.
    const u64 transfer = milliseconds == 0 ? 10000 : u64{milliseconds} + 5000;
    // With 3000 ms the emulator gets 3000 and the transfer 8000; with 0 they get 5000 and 10000.
    // The sum is kept in 64 bits and capped, so a very long time-out cannot wrap round to a short
    // one.
    transport_->SetTimeout(static_cast<u32>(std::min<u64>(transfer, 0xFFFFFFFFu)));
    return result;
}

// Gives 0 both for a closed link and for a failed query.
u32 Driver_NoxaVeska::GetTimeout() const
{
    if (!open_) return 0;
    u32 milliseconds = 0;
    return interface_->GetTimeout(&milliseconds) == 0 ? milliseconds : 0;
}

Driver_NoxaVeska::BaudrateInfo Driver_NoxaVeska::_GetBaudrateInfo() const
{
    const bool noxaDurra = tool_ == TOOL_NOXA || tool_ == TOOL_DURRA;
    if (interfaceType_ == INTERFACE_SWD) {
        if (tool_ == TOOL_VESKA) return {120000000, 100000, 24000000};
        if (tool_ == TOOL_VESKA_LITE) return {12000000, 9600, 6000000};
        // A highest rate of 0 makes IsSupportedBaudrate refuse every rate, so SWD cannot be set up
        // on the other tools.
        return {1, 0, 0};
    }
    if (noxaDurra) return {99000000, 9600, 2500000};
    if (tool_ == TOOL_VESKA) return {120000000, 9600, 15000000};
    return {3000000, 9600, 1500000};
}

// Rounds to the nearest divisor: 120 MHz at 115200 baud gives 1041.67 and so 1042. The rate must
// not be 0.
u32 Driver_NoxaVeska::_CalcBaudrateCnt(u32 clock, u32 rate)
{
    return static_cast<u32>(std::floor(static_cast<double>(clock) / rate + 0.5));
}

// Accepts a rate within the tool's range if the nearest whole divisor comes within 4 percent of
// it. With a 3 MHz clock, 1000000 fits exactly with divisor 3, but 1200000 also gets divisor 3 and
// would run at 1000000, about 17 percent off, so it is refused.
bool Driver_NoxaVeska::IsSupportedBaudrate(u32 rate) const
{
    const BaudrateInfo info = _GetBaudrateInfo();
    if (rate == 0 || rate < info.lowest || rate > info.highest) return false;
    const u32 divisor = _CalcBaudrateCnt(info.clock, rate);
    if (divisor == 0) return false;
    const u32 actual = info.clock / divisor;
    const double deviation = std::fabs(static_cast<double>(actual) - rate) * 100 / rate;
    return deviation <= 4.0;
}

u32 Driver_NoxaVeska::SetBaudrate(u32 rate)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (!IsSupportedBaudrate(rate)) return SetResult(qvlerr::BAUDRATE_NOT_SUPPORTED);
    // These rates are raised by 2 percent after the check, which therefore judges the rate the
    // caller asked for. On a 120 MHz clock, 1000000 then uses divisor 118 instead of 120.
    if (interfaceType_ == INTERFACE_WISP && (tool_ == TOOL_VESKA || tool_ == TOOL_VESKA_LITE)) {
        if (rate == 1000000) rate = 1020000;
        else if (rate == 2000000) rate = 2040000;
    }
    return interface_->SetBaudrateCnt(_CalcBaudrateCnt(_GetBaudrateInfo().clock, rate));
}

u32 Driver_NoxaVeska::SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    if (!open_ || !portEnabled_) return SetResult(qvlerr::INVALID_STATE);
    // The interface takes 16-bit lengths; without this check the cast below would turn 0x10000
    // into 0.
    if (sendLength > 0xFFFF || recvLength > 0xFFFF) return SetResult(qvlerr::INVALID_ARGUMENT);
    if ((sendLength != 0 && send == nullptr) || (recvLength != 0 && recv == nullptr)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    return interface_->SendRecv(send, static_cast<u16>(sendLength), recv, static_cast<u16>(recvLength));
}

void Driver_NoxaVeska::SetDataWait(u32 microseconds)
{
    if (!open_) return;
    dataWait_ = microseconds;
    // The emulator is given both waits in one command, so the other one is kept here and sent
    // along unchanged.
    interface_->SetIntervalTime(dataWait_, frameWait_);
}

void Driver_NoxaVeska::SetFrameWait(u32 microseconds)
{
    if (!open_) return;
    frameWait_ = microseconds;
    interface_->SetIntervalTime(dataWait_, frameWait_);
}

void Driver_NoxaVeska::SetMode(u32 mode, u32 value)
{
    if (open_) {
        if (mode == DRIVER_MODE_LINK_SPECIFIC) {
            interface_->SetMode(8, value);
        } else if (mode == DRIVER_MODE_PARITY && value <= DRIVER_PARITY_ODD) {
            interface_->SetMode(16, value);
        }
    }
    SetResult(0);
}

// recvLength works both ways: on entry it is the length of the answer to compare with expected,
// and on return it stays nonzero only if a differing answer stopped the burst and was left in
// recv.
u32 Driver_NoxaVeska::SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u32* recvLength, u16 unit,
                                    const u8* expected)
{
    if (!open_ || !portEnabled_) return SetResult(qvlerr::INVALID_STATE);
    // The null test must stay first, as the last test reads through the pointer.
    if (recvLength == nullptr || sendLength > MAX_BURST || *recvLength > MAX_BURST_REPLY) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    if ((sendLength != 0 && send == nullptr) || (*recvLength != 0 && (recv == nullptr || expected == nullptr))) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    bool stopped = false;
    const u32 result = interface_->SendRecvBurst(send, sendLength, recv, static_cast<u16>(*recvLength), unit,
                                                 expected, &stopped);
    // A burst that did not stop at a differing answer leaves no answer to
    // hand back, whatever the exchange ended with.
    if (!stopped) *recvLength = 0;
    return result;
}

// Power is checked first, then the clock is set, so the switch to SWD already runs at the
// requested speed.
u32 Driver_NoxaVeska::SetupSWD(u32 clock)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    u32 result = _CheckTargetPowerSupply();
    if (result != 0) return result;
    result = SetBaudrate(clock);
    if (result != 0) return result;
    return interface_->JTAGtoSWD(true);
}

void Driver_NoxaVeska::ReleaseSWD()
{
    if (!open_) return;
    // This method returns nothing, so a failure here must not replace the result recorded before
    // it.
    ResultRecordingOff quiet;
    interface_->JTAGtoSWD(false);
}

u32 Driver_NoxaVeska::WriteAPDP(u8 reg, bool accessPort, u32 value)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    // The interface counts registers, not bytes: address 0x0C is passed on as register 3.
    return interface_->WriteApDp(static_cast<u8>(reg >> 2), accessPort, value);
}

u32 Driver_NoxaVeska::ReadAPDP(u8 reg, bool accessPort, u32* value)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (value == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    return interface_->ReadApDp(static_cast<u8>(reg >> 2), accessPort, value);
}

u32 Driver_NoxaVeska::WriteMemory(u32 address, u32 count, const u8* bytes)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (count == 0 || address % 4 != 0 || count % 4 != 0 || bytes == nullptr) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    // Passed on as 4-byte units, so a count of 16 becomes 4. The check above makes sure the
    // division loses nothing.
    return interface_->WriteMemory(address, 4, count / 4, bytes);
}

u32 Driver_NoxaVeska::ReadMemory(u32 address, u32 count, u8* bytes)
{
    if (!open_) return SetResult(qvlerr::INVALID_STATE);
    if (count == 0 || address % 4 != 0 || count % 4 != 0 || bytes == nullptr) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    return interface_->ReadMemory(address, 4, count / 4, bytes);
}
