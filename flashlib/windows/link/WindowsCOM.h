#pragma once

#include "windows/link/Win32.h"

#include <string>

#include "link/AbstractCom.h"

// A Win32 communications port as the serial port of the serial link.
class WindowsCOM : public AbstractCom {
public:
    WindowsCOM() = default;
    // Leaves a port that is still open as it is; its owner closes it.
    ~WindowsCOM() override = default;

    // Opens \\.\ followed by the name; an open port is not closed first.
    u32 Open(const std::string& port, u32 rate, eParity parity, eStopBits stopBits, bool rts, bool dtr) override;
    void Close() override;
    bool IsOpen() override;
    void ClearBuffer() override;
    void DiscardInput() override;
    void DiscardInputFor(u32 milliseconds) override;
    void SetTimeout(u32 milliseconds) override;
    u32 GetTimeout() override;
    bool SetBaudrate(u32 rate) override;
    bool SetParity(eParity parity) override;
    void SetDataWait(u32 microseconds) override;
    bool SetRTS(bool asserted) override;
    bool SetDTR(bool asserted) override;
    bool SetBreak(bool on) override;
    u32 Send(u32 length, const u8* bytes) override;
    u32 Recv(u32 length, u8* buffer) override;

    // Reads and clears the port's error flags; queued receives the number of
    // bytes waiting when given. Records and returns the result.
    u32 _CheckCommError(DWORD* queued);

private:
    bool _ChangeState(void (*change)(DCB&, u32), u32 value);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool rts_ = false;
    bool dtr_ = false;
    u32 timeoutMs_ = 5000;
    u32 dataWaitUs_ = 0;
};

// The result code for a port's error flags: the first of framing, parity and
// overrun; none and a break condition are no error; any other flag is a
// communication error.
u32 CommErrorResult(DWORD errors);
