#pragma once

#include <memory>
#include <string>

#include "link/AbstractCom.h"

struct termios;

// A POSIX terminal device as a serial port.
class LinuxCOM : public AbstractCom {
public:
    LinuxCOM();
    // Closes a port that is still open.
    ~LinuxCOM() override;

    // A port text that is not an absolute path names an entry of /dev, so the
    // names of the listing open the ports they list.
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

    // Writes records for the serial-port entries of a folder, sorted by name;
    // returns the number written.
    static u32 ListPorts(const std::string& folder, u32 maximum, tag_QVL_CommListInfo* records);

private:
    bool _InitPort(u32 rate, eParity parity, eStopBits stopBits, bool rts, bool dtr);
    bool SetModemLine(int line, bool asserted);

    int fd_ = -1;
    std::unique_ptr<termios> savedSettings_;  // restored at close
    u32 timeoutMs_ = 5000;
    u32 dataWaitUs_ = 0;
};
