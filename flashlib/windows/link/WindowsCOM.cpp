/*
 * Drives a Win32 serial port whose reads never block: Recv asks how many bytes are queued, reads
 * no more than those and keeps its own deadline. Open configures the port and must succeed before
 * calls that reach it. The levels of RTS and DTR are remembered in rts_ and dtr_, so that a later
 * change of rate or parity can restate them. Port error flags are turned into result codes by
 * CommErrorResult.
 */
#include "windows/link/WindowsCOM.h"

#include <algorithm>

#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "link/ThreadYield.h"
#include "windows/link/ComSystem.h"

namespace {

constexpr u32 SEND_BLOCK = 2048;
constexpr DWORD QUEUE_SIZE = 2048;

BYTE ParityOf(AbstractCom::eParity parity)
{
    if (parity == AbstractCom::PARITY_ODD) return ODDPARITY;
    if (parity == AbstractCom::PARITY_EVEN) return EVENPARITY;
    return NOPARITY;
}

}  // namespace

// The caller owns the object and must call Close before deleting it, as the destructor leaves the
// port open.
AbstractCom* CreatePlatformCom()
{
    return new WindowsCOM();
}

// Several flags can be set at once and the order decides: CE_FRAME with CE_RXPARITY gives FRAMING.
// A break also hides the flags not tested before it, so CE_RXOVER gives TOOL_COMMUNICATION alone
// but 0 together with CE_BREAK.
u32 CommErrorResult(DWORD errors)
{
    if (errors == 0) return 0;
    if (errors & CE_FRAME) return qvlerr::FRAMING;
    if (errors & CE_RXPARITY) return qvlerr::PARITY;
    if (errors & CE_OVERRUN) return qvlerr::OVERRUN;
    if (errors & CE_BREAK) return 0;
    return qvlerr::TOOL_COMMUNICATION;
}

u32 WindowsCOM::Open(const std::string& port, u32 rate, eParity parity, eStopBits stopBits, bool rts, bool dtr)
{
    // The device namespace opens ports above COM9 and ports of any name.
    const std::string device = "\\\\.\\" + port;
    ComSystem& os = CurrentComSystem();
    // Share mode 0 takes the port exclusively; a port that another program holds ends in
    // TOOL_CONNECT, not TOOL_NOT_FOUND.
    handle_ = os.CreateFile(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle_ == INVALID_HANDLE_VALUE) {
        const DWORD error = os.GetLastError();
        return SetResult(error == ERROR_FILE_NOT_FOUND ? qvlerr::TOOL_NOT_FOUND : qvlerr::TOOL_CONNECT, port);
    }
    os.SetupComm(handle_, QUEUE_SIZE, QUEUE_SIZE);

    // Reads return at once with what is buffered; writes have no time-out.
    COMMTIMEOUTS timeouts{};
    // MAXDWORD here, with both read totals left at zero, is the combination that makes ReadFile
    // return at once. Recv and DiscardInputFor therefore measure time themselves.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!os.SetCommTimeouts(handle_, &timeouts)) {
        os.CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return SetResult(qvlerr::TOOL_CONNECT);
    }

    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // The current settings are read first so that the fields not set below keep valid values.
    bool ok = os.GetCommState(handle_, &dcb) != 0;
    if (ok) {
        dcb.BaudRate = rate;
        dcb.ByteSize = 8;
        dcb.Parity = ParityOf(parity);
        dcb.StopBits = stopBits == STOPBITS_TWO ? TWOSTOPBITS : ONESTOPBIT;
        // SetCommState refuses equal XON and XOFF characters. With fOutX and fInX off, this one
        // does not halt the data.
        dcb.XoffChar = 0x7D;
        dcb.EofChar = 0x7E;
        dcb.EvtChar = 0x7F;
        // From here on flow control is off and zero bytes are kept, so binary data passes
        // unchanged and no handshake line can stall a write.
        dcb.fBinary = 1;
        dcb.fParity = 0;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fDsrSensitivity = 0;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fNull = 0;
        dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        ok = os.SetCommState(handle_, &dcb) != 0;
    }
    if (!ok) {
        os.CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return SetResult(qvlerr::TOOL_COMMUNICATION);
    }
    // Remembered only once the port has accepted them, for _ChangeState to restate.
    rts_ = rts;
    dtr_ = dtr;
    ClearBuffer();
    Wait_ms(10);
    return SetResult(0);
}

// Does nothing on a port already closed. A break still being sent is ended before the handle goes.
void WindowsCOM::Close()
{
    if (handle_ == INVALID_HANDLE_VALUE) return;
    ClearBuffer();
    ComSystem& os = CurrentComSystem();
    os.ClearCommBreak(handle_);
    os.CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool WindowsCOM::IsOpen()
{
    return handle_ != INVALID_HANDLE_VALUE;
}

// Aborts outstanding reads and writes and empties both queues. ClearCommError then takes the old
// error flags, which would otherwise fail the next Recv.
void WindowsCOM::ClearBuffer()
{
    ComSystem& os = CurrentComSystem();
    os.PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    DWORD errors = 0;
    os.ClearCommError(handle_, &errors, nullptr);
    Wait_ms(2);
}

// Leaves bytes still to be sent and the error flags alone, unlike ClearBuffer.
void WindowsCOM::DiscardInput()
{
    CurrentComSystem().PurgeComm(handle_, PURGE_RXCLEAR);
}

// Keeps discarding for the whole time, even when the line is quiet, and drops the error flags it
// meets. It ends early only if the port fails.
void WindowsCOM::DiscardInputFor(u32 milliseconds)
{
    ComSystem& os = CurrentComSystem();
    const u64 start = SteadyClockMs();
    u8 sink[256];
    while (SteadyClockMs() - start < milliseconds) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!os.ClearCommError(handle_, &errors, &status)) return;
        DWORD n = 0;
        const DWORD wanted = std::min<DWORD>(status.cbInQue, sizeof(sink));
        if (wanted > 0 && !os.ReadFile(handle_, sink, wanted, &n)) return;
        if (n == 0) YieldThread();
    }
}

void WindowsCOM::SetTimeout(u32 milliseconds)
{
    timeoutMs_ = milliseconds;
}

u32 WindowsCOM::GetTimeout()
{
    return timeoutMs_;
}

// The change is a plain function pointer, so the lambdas cannot capture and get their value as an
// argument. SetCommState applies the whole block, line controls included, which is why both levels
// are filled in again.
bool WindowsCOM::_ChangeState(void (*change)(DCB&, u32), u32 value)
{
    ComSystem& os = CurrentComSystem();
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!os.GetCommState(handle_, &dcb)) return false;
    change(dcb, value);
    // The lines keep the levels last set.
    dcb.fRtsControl = rts_ ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fDtrControl = dtr_ ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    return os.SetCommState(handle_, &dcb) != 0;
}

bool WindowsCOM::SetBaudrate(u32 rate)
{
    return _ChangeState([](DCB& dcb, u32 v) { dcb.BaudRate = v; }, rate);
}

bool WindowsCOM::SetParity(eParity parity)
{
    return _ChangeState([](DCB& dcb, u32 v) { dcb.Parity = ParityOf(static_cast<eParity>(v)); }, parity);
}

void WindowsCOM::SetDataWait(u32 microseconds)
{
    dataWaitUs_ = microseconds;
}

bool WindowsCOM::SetRTS(bool asserted)
{
    // The remembered level changes only if the port took the new one, so the two stay in step.
    if (!CurrentComSystem().EscapeCommFunction(handle_, asserted ? SETRTS : CLRRTS)) return false;
    rts_ = asserted;
    return true;
}

bool WindowsCOM::SetDTR(bool asserted)
{
    if (!CurrentComSystem().EscapeCommFunction(handle_, asserted ? SETDTR : CLRDTR)) return false;
    dtr_ = asserted;
    return true;
}

// The break lasts until it is switched off here or by Close.
bool WindowsCOM::SetBreak(bool on)
{
    ComSystem& os = CurrentComSystem();
    return (on ? os.SetCommBreak(handle_) : os.ClearCommBreak(handle_)) != 0;
}

// Reading the flags clears them, so each error is reported once.
u32 WindowsCOM::_CheckCommError(DWORD* queued)
{
    DWORD errors = 0;
    COMSTAT status{};
    CurrentComSystem().ClearCommError(handle_, &errors, &status);
    if (queued != nullptr) *queued = status.cbInQue;
    return SetResult(CommErrorResult(errors));
}

// Without a data wait, 5000 bytes go as 2048, 2048 and 904. The count advances by what was really
// written, so a partial write is continued.
u32 WindowsCOM::Send(u32 length, const u8* bytes)
{
    SetResult(0);
    u32 sent = 0;
    while (sent < length) {
        // With a data wait every byte is its own write, which paces slow boot firmware.
        const DWORD chunk = dataWaitUs_ != 0 ? 1 : std::min(length - sent, SEND_BLOCK);
        DWORD written = 0;
        if (!CurrentComSystem().WriteFile(handle_, bytes + sent, chunk, &written)) {
            // The port's flags may name the cause more exactly; the general code is used only when
            // they show none.
            u32 code = _CheckCommError(nullptr);
            return SetResult(code != 0 ? code : qvlerr::TOOL_COMMUNICATION);
        }
        sent += written;
        if (dataWaitUs_ != 0) Wait_us(dataWaitUs_);
    }
    return 0;
}

// The time-out covers the whole call, not each byte. On an error or time-out, bytes already read
// stay in the buffer but their number is not reported.
u32 WindowsCOM::Recv(u32 length, u8* buffer)
{
    SetResult(0);
    const u64 start = SteadyClockMs();
    u32 received = 0;
    while (received < length) {
        DWORD queued = 0;
        if (u32 code = _CheckCommError(&queued)) return code;
        // With 10 bytes missing and 3 queued it reads 3; with 3 missing and 10 queued also 3, and
        // the other 7 wait for the next call.
        const DWORD wanted = std::min<DWORD>(length - received, queued);
        DWORD n = 0;
        if (wanted > 0 && !CurrentComSystem().ReadFile(handle_, buffer + received, wanted, &n)) {
            u32 code = _CheckCommError(nullptr);
            return SetResult(code != 0 ? code : qvlerr::TOOL_COMMUNICATION);
        }
        // Tested before the bytes just read count: data completed after the
        // time-out ran out is a time-out all the same.
        if (SteadyClockMs() - start > timeoutMs_) return SetResult(qvlerr::TIMEOUT);
        received += n;
        // Gives up the processor only when nothing came, so a steady stream is read without
        // pauses.
        if (n == 0) YieldThread();
    }
    return 0;
}
