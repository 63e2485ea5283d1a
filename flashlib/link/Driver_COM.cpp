/*
 * Links to the target over a serial port: data runs over the port, while RTS and DTR drive the
 * reset signal, directly or through a flip-flop, as the flags given to Open decide. Open comes
 * first, and SendRecv also needs EnableCommPort(true), which switches to the parity used for
 * traffic. A successful receive leaves a frame wait owing, and the next send waits it out.
 */
#include "link/Driver_COM.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "link/ModeEntry.h"

namespace {

constexpr u32 DEFAULT_TIMEOUT_MS = 5000;
constexpr u32 TRANSFER_SIZE = 1024;
// One character is kept back for the terminating zero.
constexpr u32 NAME_FIELD_CHARS = sizeof(tag_QVL_CommStatus::name) - 1;

// The port is opened without parity in each case; trafficParity comes into force only with
// EnableCommPort(true).
struct LineSettings {
    u32 rate;
    AbstractCom::eStopBits stopBits;
    AbstractCom::eParity trafficParity;
};

// The boot firmware of each protocol expects its own line at open.
LineSettings LineSettingsFor(u32 protocol)
{
    switch (protocol) {
    case PROTOCOL_PYK:
    case PROTOCOL_PYK_ALTERNATE:
    case PROTOCOL_PYK_COMMON: return {115200, AbstractCom::STOPBITS_TWO, AbstractCom::PARITY_NONE};
    case PROTOCOL_PYKLP: return {115200, AbstractCom::STOPBITS_TWO, AbstractCom::PARITY_ODD};
    case PROTOCOL_MRL:
    case PROTOCOL_LYXTZ_B: return {115200, AbstractCom::STOPBITS_ONE, AbstractCom::PARITY_NONE};
    default: return {9600, AbstractCom::STOPBITS_ONE, AbstractCom::PARITY_NONE};
    }
}

}  // namespace

Driver_COM::Driver_COM(u32 protocol) : port_(AbstractCom::Create()), protocol_(protocol) {}

Driver_COM::~Driver_COM()
{
    // A port object leaves a port that is still open as it is.
    if (port_) port_->Close();
}

u32 Driver_COM::GetType() const
{
    return TOOL_SERIAL;
}

u32 Driver_COM::GetInterfaceType() const
{
    return interface_;
}

// Every rate is accepted here; one the port cannot run shows up as a failure of SetBaudrate.
bool Driver_COM::IsSupportedBaudrate(u32) const
{
    return true;
}

bool Driver_COM::IsPortOpen() const
{
    return port_->IsOpen();
}

u32 Driver_COM::Open(const char* port, u32 interfaceType, u32 flags)
{
    interface_ = interfaceType;
    // The inverted flag selects the line by itself, without the plain flag. RTS and DTR can both
    // be selected and then move together.
    rtsReset_ = (flags & (LINK_RESET_RTS | LINK_RESET_RTS_INVERTED)) != 0;
    rtsInverted_ = (flags & LINK_RESET_RTS_INVERTED) != 0;
    dtrReset_ = (flags & (LINK_RESET_DTR | LINK_RESET_DTR_INVERTED)) != 0;
    dtrInverted_ = (flags & LINK_RESET_DTR_INVERTED) != 0;
    flipFlopReset_ = (flags & LINK_RESET_FLIP_FLOP) != 0;

    // The reset settings are kept and success is returned, but the port stays closed, so calls
    // that need an open port still give INVALID_STATE.
    if ((flags & OPEN_FLAG_NOTHING) != 0) return SetResult(0);
    if (port == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);

    const LineSettings line = LineSettingsFor(protocol_);
    trafficParity_ = line.trafficParity;
    // Both lines start at the level that stands for reset level 0.
    const u32 result = port_->Open(port, line.rate, AbstractCom::PARITY_NONE, line.stopBits, rtsInverted_, dtrInverted_);
    if (result != 0) return result;

    if (flipFlopReset_) {
        port_->SetDTR(true);
        port_->SetRTS(true);
        Wait_ms(10);
    }
    port_->SetTimeout(DEFAULT_TIMEOUT_MS);

    portName_ = port;
    // Clears what an earlier session left, so that the first send does not wait for an old frame.
    resetLevel_ = 0;
    frameWait_ = 0;
    pendingWait_ = 0;
    return SetResult(0);
}

// Type 1 leaves the reset lines alone. Type 3 pulses reset low for 50 ms through the flip-flop so
// that the target starts again, and without a flip-flop changes nothing. Failures on the lines are
// ignored so that the port is closed regardless, and closing a closed port succeeds.
u32 Driver_COM::Close(u32 closeType)
{
    if (IsPortOpen()) {
        if (closeType == 3) {
            if (flipFlopReset_) {
                _SetResetSignalUseFlipFlop(false);
                Wait_ms(50);
                _SetResetSignalUseFlipFlop(true);
            }
        } else if (closeType != 1) {
            // The target is left in reset.
            if (flipFlopReset_) {
                _SetResetSignalUseFlipFlop(false);
            } else {
                _SetResetSignal(false);
            }
        }
        Wait_ms(50);
        port_->Close();
    }
    return SetResult(0);
}

u32 Driver_COM::GetCommStatus(tag_QVL_CommStatus* status) const
{
    if (!IsPortOpen()) return SetResult(qvlerr::INVALID_STATE);
    if (status == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    std::memset(status, 0, sizeof(*status));
    // A longer name is cut off; the memset before has already put the zero behind it.
    std::memcpy(status->name, portName_.data(), std::min<size_t>(portName_.size(), NAME_FIELD_CHARS));
    return SetResult(0);
}

u32 Driver_COM::SetReset(u8 level)
{
    if (!IsPortOpen()) return SetResult(qvlerr::INVALID_STATE);
    const bool ok = flipFlopReset_ ? _SetResetSignalUseFlipFlop(level != 0) : _SetResetSignal(level != 0);
    return SetResult(ok ? 0 : qvlerr::TOOL_COMMUNICATION);
}

// Gives the level last driven successfully, not one measured at the target.
u32 Driver_COM::GetReset(u8* level) const
{
    if (!IsPortOpen()) return SetResult(qvlerr::INVALID_STATE);
    if (level == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    *level = resetLevel_;
    return SetResult(0);
}

// A line is set to the level, flipped if inverted: level 1 on an inverted RTS sets RTS to false.
// With neither line selected only the level is recorded. If a line fails, resetLevel_ keeps its
// old value, though RTS may already have moved.
bool Driver_COM::_SetResetSignal(bool level)
{
    if (rtsReset_ && !port_->SetRTS(level != rtsInverted_)) return false;
    if (dtrReset_ && !port_->SetDTR(level != dtrInverted_)) return false;
    resetLevel_ = level ? 1 : 0;
    return true;
}

// Both levels use the same RTS pulse, false for 10 ms and then true; what differs is DTR. For low
// it is set to true before the pulse, for high it is set to false after it, so the order of the
// steps must be kept.
bool Driver_COM::_SetResetSignalUseFlipFlop(bool level)
{
    if (!level) {
        if (!port_->SetDTR(true)) return false;
        Wait_ms(1);
    }
    if (!port_->SetRTS(false)) return false;
    Wait_ms(10);
    if (!port_->SetRTS(true)) return false;
    Wait_ms(1);
    if (level) {
        if (!port_->SetDTR(false)) return false;
        Wait_ms(1);
    }
    resetLevel_ = level ? 1 : 0;
    return true;
}

u32 Driver_COM::RunModeEntry(u8 count, const u16* sequence)
{
    if (!IsPortOpen()) return SetResult(qvlerr::INVALID_STATE);

    std::vector<ModeEntryInfo> steps;
    try {
        // The whole sequence is parsed before the first step runs, so a malformed one moves no
        // line.
        steps = ParseModeEntry(count, sequence);
    } catch (const std::invalid_argument&) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }

    for (const ModeEntryInfo& step : steps) {
        if (step.isWait) {
            Wait_us(step.waitUs);
            continue;
        }
        bool ok = true;
        switch (step.action) {
        case MODE_ENTRY_RESET_LOW: ok = _SetResetSignal(false); break;
        case MODE_ENTRY_RESET_HIGH: ok = _SetResetSignal(true); break;
        // While bytes flow the transmit line belongs to the traffic.
        case MODE_ENTRY_BREAK_ON: ok = trafficEnabled_ || port_->SetBreak(true); break;
        case MODE_ENTRY_BREAK_OFF: ok = trafficEnabled_ || port_->SetBreak(false); break;
        default: break;
        }
        // The first failing step ends the sequence, and the lines stay as the steps before it left
        // them.
        if (!ok) return SetResult(qvlerr::TOOL_COMMUNICATION);
    }
    port_->ClearBuffer();
    return SetResult(0);
}

u32 Driver_COM::EnableCommPort(bool enable)
{
    trafficEnabled_ = enable;
    port_->SetParity(enable ? trafficParity_ : AbstractCom::PARITY_NONE);
    return SetResult(0);
}

u32 Driver_COM::SetTimeout(u32 milliseconds)
{
    if (!IsPortOpen()) return SetResult(qvlerr::INVALID_STATE);
    // 0 asks for the default of 5000 ms, not for an endless or empty wait.
    port_->SetTimeout(milliseconds != 0 ? milliseconds : DEFAULT_TIMEOUT_MS);
    return SetResult(0);
}

u32 Driver_COM::GetTimeout() const
{
    return port_->GetTimeout();
}

u32 Driver_COM::SetBaudrate(u32 rate)
{
    if (!IsPortOpen()) return SetResult(qvlerr::INVALID_STATE);
    if (!port_->SetBaudrate(rate)) return SetResult(qvlerr::TOOL_COMMUNICATION);
    // The target switches its own rate after its answer; give it time.
    Wait_ms(100);
    return SetResult(0);
}

u32 Driver_COM::SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    if (!IsPortOpen() || !trafficEnabled_) return SetResult(qvlerr::INVALID_STATE);
    SetResult(0);

    if (sendLength != 0) {
        if (send == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        // With a frame wait of 500, a receive leaves 500 us owing, the next send waits that long
        // and clears it, and a second send goes out at once. Calls that only receive do not wait.
        if (pendingWait_ != 0) {
            Wait_us(pendingWait_);
            pendingWait_ = 0;
        }
        const u32 result = port_->Send(sendLength, send);
        if (result != 0) return result;
    }
    if (recvLength != 0) {
        if (recv == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        const u32 result = port_->Recv(recvLength, recv);
        if (result != 0) return result;
        pendingWait_ = frameWait_;
    }
    return 0;
}

u32 Driver_COM::GetTransferSize() const
{
    return TRANSFER_SIZE;
}

void Driver_COM::SetDataWait(u32 microseconds)
{
    port_->SetDataWait(microseconds);
}

// Counts from the next successful receive; a wait already owing keeps its length.
void Driver_COM::SetFrameWait(u32 microseconds)
{
    frameWait_ = microseconds;
}

// Unknown modes and parity values are ignored and still record success. A parity set here lasts
// until EnableCommPort sets its own.
void Driver_COM::SetMode(u32 mode, u32 value)
{
    if (mode == DRIVER_MODE_PARITY) {
        switch (value) {
        case DRIVER_PARITY_NONE: port_->SetParity(AbstractCom::PARITY_NONE); break;
        case DRIVER_PARITY_EVEN: port_->SetParity(AbstractCom::PARITY_EVEN); break;
        case DRIVER_PARITY_ODD: port_->SetParity(AbstractCom::PARITY_ODD); break;
        default: break;
        }
    }
    SetResult(0);
}

void Driver_COM::ClearBuffer()
{
    port_->ClearBuffer();
}

void Driver_COM::DiscardInput()
{
    if (IsPortOpen()) port_->DiscardInput();
}

void Driver_COM::DiscardInputFor(u32 milliseconds)
{
    if (IsPortOpen()) port_->DiscardInputFor(milliseconds);
}

u32 Driver_COM::GetCommList(u32 maximum, tag_QVL_CommListInfo* records)
{
    return AbstractCom::GetCommList(maximum, records);
}
