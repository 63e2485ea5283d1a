/*
 * Decorates an AbstractDriver: calls are passed to link_, and a few gain work around the
 * forwarding. SendRecv, SendRecvBurst and SetBaudrate report through Log, which masks the bytes
 * while secret_ is set. SendRecv also takes the detour through SendRecvLoopback while loopback_ is
 * on. Open and Close are bracketed by begin and end events unless quiet_ is set or there is no
 * event sink. The remaining overrides hand arguments and results through unchanged.
 */
#include "link/Driver_Wrapper.h"

#include <algorithm>
#include <limits>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "link/LinkEvents.h"

namespace {

// Second argument of the log callback: it tells sent bytes, received bytes and a rate change
// apart.
constexpr u32 LOG_SEND = 0;
constexpr u32 LOG_RECV = 1;
constexpr u32 LOG_BAUDRATE = 2;
constexpr u32 DEFAULT_TIMEOUT_MS = 5000;
constexpr u8 SECRET_MASK = '*';

}  // namespace

// The link must not be null, since the methods dereference link_ without a check. The event sink
// may be null, which turns the announcements off.
Driver_Wrapper::Driver_Wrapper(AbstractDriver* link, LinkEvents* events) : link_(link), events_(events) {}

// Destroying link_ frees the link; no Close is issued from here, so nothing is announced either.
Driver_Wrapper::~Driver_Wrapper() = default;

void Driver_Wrapper::SetDriverCallback(QVL_FLASHHANDLE* handle, QVL_DRIVERLOGPROC log)
{
    logHandle_ = handle;
    log_ = log;
}

// Handled here and not forwarded to link_. The flag holds for every later log entry, rate changes
// included, until the next call changes it.
void Driver_Wrapper::SetSecretExchange(bool secret)
{
    secret_ = secret;
}

void Driver_Wrapper::Log(u32 direction, u32 length, const u8* bytes) const
{
    if (length == 0 || log_ == nullptr) return;
    // Lives until the function returns, so it spans whichever of the two callback calls is made.
    ResultKeptOverCallback kept;
    if (!secret_) {
        log_(logHandle_, direction, length, bytes);
        return;
    }
    // The log still shows that the exchange happened and how long it was.
    const std::vector<u8> masked(length, SECRET_MASK);
    log_(logHandle_, direction, length, masked.data());
}

void Driver_Wrapper::DriverLogSend(u32 length, const u8* bytes) const
{
    Log(LOG_SEND, length, bytes);
}

void Driver_Wrapper::DriverLogRecv(u32 length, const u8* bytes) const
{
    Log(LOG_RECV, length, bytes);
}

// Open changes quiet_ before it calls this, and EndLinkOperation makes the same test, so a begin
// and its end are either both announced or both left out.
void Driver_Wrapper::BeginLinkOperation(u32 operation)
{
    if (quiet_ || events_ == nullptr) return;
    events_->LinkOperationBegin(operation);
}

void Driver_Wrapper::EndLinkOperation(u32 result)
{
    if (quiet_ || events_ == nullptr) return;
    events_->LinkOperationEnd(result);
}

u32 Driver_Wrapper::Open(const char* port, u32 interfaceType, u32 flags)
{
    // Set before the first event, so this very Open is already silent. Nothing here clears it
    // again, so the later Close is silent too.
    if ((flags & OPEN_FLAG_NOTHING) != 0) quiet_ = true;
    BeginLinkOperation(EVENT_OP_OPEN_LINK);
    const u32 result = link_->Open(port, interfaceType, flags);
    EndLinkOperation(result);
    return result;
}

u32 Driver_Wrapper::Close(u32 closeType)
{
    BeginLinkOperation(EVENT_OP_CLOSE_LINK);
    const u32 result = link_->Close(closeType);
    EndLinkOperation(result);
    return result;
}

u32 Driver_Wrapper::SetTimeout(u32 milliseconds)
{
    // A zero never reaches the link: 0 becomes 5000, while 200 stays 200.
    return link_->SetTimeout(milliseconds != 0 ? milliseconds : DEFAULT_TIMEOUT_MS);
}

u32 Driver_Wrapper::SetBaudrate(u32 rate)
{
    // Logged before the change, so the log shows it even when the link refuses the rate.
    const u8* bytes = reinterpret_cast<const u8*>(&rate);
    // The callback gets the four bytes of the rate in the host's memory order: 115200 (0x0001C200)
    // appears as 00 C2 01 00 on a little-endian machine.
    Log(LOG_BAUDRATE, sizeof(rate), bytes);
    return link_->SetBaudrate(rate);
}

// Logs the request before the exchange, so a failed one still leaves its sent bytes in the log.
// The reply is logged only on success, and an empty reply adds no entry because Log drops length
// 0.
u32 Driver_Wrapper::SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    DriverLogSend(sendLength, send);
    SetResult(0);
    const u32 result = loopback_ ? SendRecvLoopback(send, sendLength, recv, recvLength)
                                 : link_->SendRecv(send, sendLength, recv, recvLength);
    if (result != 0) return result;
    DriverLogRecv(recvLength, recv);
    return 0;
}

// Example: with 3 bytes sent and 5 expected, the link is asked for 8, and bytes 3 to 7 of scratch_
// go to recv. The echo is dropped without being compared with what was sent.
u32 Driver_Wrapper::SendRecvLoopback(const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    // Added in 64 bits, because a 32-bit sum could wrap to a small number and pass the limit check
    // below.
    const u64 total = u64{sendLength} + recvLength;
    if (total > std::numeric_limits<u32>::max()) return SetResult(qvlerr::INVALID_ARGUMENT);
    // A null recv is accepted for an empty reply, as the copy below then moves nothing.
    if (recvLength != 0 && recv == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);

    // Reused from exchange to exchange: after a failure the caller gets what
    // the buffer holds, as the link left it.
    scratch_.resize(total + 1);
    const u32 result = link_->SendRecv(send, sendLength, scratch_.data(), static_cast<u32>(total));
    // Copies before looking at the result, so recv is filled after a failed exchange as well.
    std::copy_n(scratch_.begin() + sendLength, recvLength, recv);
    return result;
}

// Goes straight to the link even while loopback_ is on; no echo is removed here.
u32 Driver_Wrapper::SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u32* recvLength, u16 unit,
                                  const u8* expected)
{
    DriverLogSend(sendLength, send);
    // Remembered because the link overwrites *recvLength. If 256 goes in and 0 comes back with
    // result 0, the log must still show 256 received bytes.
    const u32 lengthOnEntry = recvLength != nullptr ? *recvLength : 0;
    SetResult(0);
    const u32 result = link_->SendRecvBurst(send, sendLength, recv, recvLength, unit, expected);
    // A length the link left non-zero marks a burst stopped at a differing answer.
    if (result == 0 && recvLength != nullptr && *recvLength == 0) DriverLogRecv(lengthOnEntry, recv);
    return result;
}

// From here on the methods only forward: no log entry, no event, and the link's answer is returned
// as it is.
u32 Driver_Wrapper::GetType() const
{
    return link_->GetType();
}

u32 Driver_Wrapper::GetInterfaceType() const
{
    return link_->GetInterfaceType();
}

bool Driver_Wrapper::IsSupportedBaudrate(u32 rate) const
{
    return link_->IsSupportedBaudrate(rate);
}

u32 Driver_Wrapper::GetCommStatus(tag_QVL_CommStatus* status) const
{
    return link_->GetCommStatus(status);
}

u32 Driver_Wrapper::GetTargetStatus(tag_QVL_TargetStatus* status) const
{
    return link_->GetTargetStatus(status);
}

u32 Driver_Wrapper::SetPowerSupply(u16 voltage)
{
    return link_->SetPowerSupply(voltage);
}

u32 Driver_Wrapper::SetIO(u32 levels, u32 directions)
{
    return link_->SetIO(levels, directions);
}

u32 Driver_Wrapper::GetIO(u32* levels, u32* directions) const
{
    return link_->GetIO(levels, directions);
}

u32 Driver_Wrapper::SetReset(u8 level)
{
    return link_->SetReset(level);
}

u32 Driver_Wrapper::GetReset(u8* level) const
{
    return link_->GetReset(level);
}

u32 Driver_Wrapper::RunModeEntry(u8 count, const u16* sequence)
{
    return link_->RunModeEntry(count, sequence);
}

u32 Driver_Wrapper::EnableCommPort(bool enable)
{
    return link_->EnableCommPort(enable);
}

// Asks the link each time; the wrapper keeps no copy of the value SetTimeout passed on.
u32 Driver_Wrapper::GetTimeout() const
{
    return link_->GetTimeout();
}

u32 Driver_Wrapper::GetTransferSize() const
{
    return link_->GetTransferSize();
}

void Driver_Wrapper::SetDataWait(u32 microseconds)
{
    link_->SetDataWait(microseconds);
}

void Driver_Wrapper::SetFrameWait(u32 microseconds)
{
    link_->SetFrameWait(microseconds);
}

void Driver_Wrapper::SetMode(u32 mode, u32 value)
{
    link_->SetMode(mode, value);
}

// Concerns the link's buffers; scratch_ is left alone.
void Driver_Wrapper::ClearBuffer()
{
    link_->ClearBuffer();
}

void Driver_Wrapper::DiscardInput()
{
    link_->DiscardInput();
}

void Driver_Wrapper::DiscardInputFor(u32 milliseconds)
{
    link_->DiscardInputFor(milliseconds);
}

u32 Driver_Wrapper::SetupSWD(u32 clock)
{
    return link_->SetupSWD(clock);
}

void Driver_Wrapper::ReleaseSWD()
{
    link_->ReleaseSWD();
}

u32 Driver_Wrapper::WriteAPDP(u8 reg, bool accessPort, u32 value)
{
    return link_->WriteAPDP(reg, accessPort, value);
}

u32 Driver_Wrapper::ReadAPDP(u8 reg, bool accessPort, u32* value)
{
    return link_->ReadAPDP(reg, accessPort, value);
}

// Memory accesses do not appear in the driver log, unlike the byte exchanges.
u32 Driver_Wrapper::WriteMemory(u32 address, u32 count, const u8* bytes)
{
    return link_->WriteMemory(address, count, bytes);
}

u32 Driver_Wrapper::ReadMemory(u32 address, u32 count, u8* bytes)
{
    return link_->ReadMemory(address, count, bytes);
}

u32 Driver_Wrapper::Debugger_ReadMemory(u32 address, u32 count, u8* bytes)
{
    return link_->Debugger_ReadMemory(address, count, bytes);
}

u32 Driver_Wrapper::Debugger_WriteMemory(u32 address, u32 count, const u8* bytes)
{
    return link_->Debugger_WriteMemory(address, count, bytes);
}

u32 Driver_Wrapper::JLink_ExecuteCommand(const char* command, char* errorText, s32 errorTextSize)
{
    return link_->JLink_ExecuteCommand(command, errorText, errorTextSize);
}

u32 Driver_Wrapper::Debugger_Reset(s32 delay)
{
    return link_->Debugger_Reset(delay);
}

u32 Driver_Wrapper::Debugger_ConnectDevice()
{
    return link_->Debugger_ConnectDevice();
}

u32 Driver_Wrapper::Debugger_Halt()
{
    return link_->Debugger_Halt();
}

bool Driver_Wrapper::Debugger_IsHalted()
{
    return link_->Debugger_IsHalted();
}

u32 Driver_Wrapper::Debugger_Step()
{
    return link_->Debugger_Step();
}

u32 Driver_Wrapper::Debugger_Run()
{
    return link_->Debugger_Run();
}

u32 Driver_Wrapper::Debugger_ClearAllBreakPoint()
{
    return link_->Debugger_ClearAllBreakPoint();
}
