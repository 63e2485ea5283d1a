#pragma once

#include <string>

#include "api/core/QVL.h"
#include "api/core/Types.h"

// A serial port of the platform, on which the serial link is built.
class AbstractCom {
public:
    enum eParity : u32 { PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2 };
    enum eStopBits : u32 { STOPBITS_ONE = 0, STOPBITS_TWO = 1 };

    AbstractCom() = default;
    AbstractCom(const AbstractCom&) = delete;
    AbstractCom& operator=(const AbstractCom&) = delete;
    virtual ~AbstractCom() = default;

    // Exclusive use, raw 8-bit mode, modem lines at the given levels.
    virtual u32 Open(const std::string& port, u32 rate, eParity parity, eStopBits stopBits, bool rts,
                     bool dtr) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // Discards unsent and unread bytes, then waits 2 ms.
    virtual void ClearBuffer() = 0;
    // Discards the bytes that have arrived and not been read, without a wait.
    virtual void DiscardInput() = 0;
    // Reads and drops every byte that arrives within the time given.
    virtual void DiscardInputFor(u32 milliseconds) = 0;
    virtual void SetTimeout(u32 milliseconds) = 0;
    virtual u32 GetTimeout() = 0;
    virtual bool SetBaudrate(u32 rate) = 0;
    virtual bool SetParity(eParity parity) = 0;
    // Pause after each byte sent; 0 sends in blocks.
    virtual void SetDataWait(u32 microseconds) = 0;
    virtual bool SetRTS(bool asserted) = 0;
    virtual bool SetDTR(bool asserted) = 0;
    // Holds the transmit line in the break (space) state while on.
    virtual bool SetBreak(bool on) = 0;
    virtual u32 Send(u32 length, const u8* bytes) = 0;
    // Reads exactly length bytes within the time-out.
    virtual u32 Recv(u32 length, u8* buffer) = 0;

    using Factory = AbstractCom* (*)();

    // New unopened port of the platform (or of the factory put in place), owned by the caller.
    static AbstractCom* Create();
    // Replaces the platform port for every later Create; nullptr restores it.
    static void SetFactory(Factory factory);
    // The platform's serial ports; returns the number of records written.
    static u32 GetCommList(u32 maximum, tag_QVL_CommListInfo* records);
};

// The platform's own port object (defined in the platform folder).
AbstractCom* CreatePlatformCom();
