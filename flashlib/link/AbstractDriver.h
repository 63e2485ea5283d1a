#pragma once

#include "api/core/ApiConstants.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"

class LinkEvents;

// The one interface through which the library reaches a target. An operation
// that is not pure answers "not supported" here (or does nothing, or answers
// false), so a link overrides only what it really does.
class AbstractDriver {
public:
    enum DriverMode : u32 { DRIVER_MODE_LINK_SPECIFIC = 0, DRIVER_MODE_PARITY = 1 };
    // Values of DRIVER_MODE_PARITY (not the same code space as AbstractCom::eParity).
    enum DriverParity : u32 { DRIVER_PARITY_NONE = 0, DRIVER_PARITY_EVEN = 1, DRIVER_PARITY_ODD = 2 };

    AbstractDriver() = default;
    AbstractDriver(const AbstractDriver&) = delete;
    AbstractDriver& operator=(const AbstractDriver&) = delete;
    virtual ~AbstractDriver() = default;

    virtual u32 GetType() const = 0;
    virtual u32 GetInterfaceType() const = 0;
    virtual bool IsSupportedBaudrate(u32 rate) const = 0;
    virtual u32 Open(const char* port, u32 interfaceType, u32 flags) = 0;
    virtual u32 Close(u32 closeType) = 0;
    virtual u32 GetCommStatus(tag_QVL_CommStatus* status) const = 0;
    virtual u32 GetTargetStatus(tag_QVL_TargetStatus* status) const;
    virtual u32 SetPowerSupply(u16 voltage);
    virtual u32 SetIO(u32 levels, u32 directions);
    virtual u32 GetIO(u32* levels, u32* directions) const;
    virtual u32 SetReset(u8 level);
    virtual u32 GetReset(u8* level) const;
    virtual u32 RunModeEntry(u8 count, const u16* sequence) = 0;
    virtual u32 EnableCommPort(bool enable) = 0;
    virtual u32 SetTimeout(u32 milliseconds) = 0;
    virtual u32 GetTimeout() const = 0;
    virtual u32 SetBaudrate(u32 rate) = 0;
    virtual u32 SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength) = 0;
    virtual u32 GetTransferSize() const = 0;
    virtual void SetDataWait(u32 microseconds) = 0;
    virtual void SetFrameWait(u32 microseconds) = 0;
    virtual void SetMode(u32 mode, u32 value) = 0;
    virtual u32 SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u32* recvLength, u16 unit,
                              const u8* expected);
    virtual void ClearBuffer();
    // Drops the input that has arrived and not been read, at once.
    virtual void DiscardInput();
    // Reads off and drops whatever arrives within the time given.
    virtual void DiscardInputFor(u32 milliseconds);
    // Marks the exchanges that carry an ID code, password or key until it is
    // switched off again, so that no log shows their bytes.
    virtual void SetSecretExchange(bool secret);
    virtual u32 SetupSWD(u32 clock);
    virtual void ReleaseSWD();
    virtual u32 WriteAPDP(u8 reg, bool accessPort, u32 value);
    virtual u32 ReadAPDP(u8 reg, bool accessPort, u32* value);
    virtual u32 WriteMemory(u32 address, u32 count, const u8* bytes);
    virtual u32 ReadMemory(u32 address, u32 count, u8* bytes);
    virtual u32 WriteMemory32(u32 address, u32 value);
    virtual u32 ReadMemory32(u32 address, u32* value);
    virtual u32 Debugger_ReadMemory(u32 address, u32 count, u8* bytes);
    virtual u32 Debugger_WriteMemory(u32 address, u32 count, const u8* bytes);
    virtual u32 JLink_ExecuteCommand(const char* command, char* errorText, s32 errorTextSize);
    virtual u32 Debugger_Reset(s32 delay);
    virtual u32 Debugger_ConnectDevice();
    virtual u32 Debugger_Halt();
    virtual bool Debugger_IsHalted();
    virtual u32 Debugger_Step();
    virtual u32 Debugger_Run();
    virtual u32 Debugger_ClearAllBreakPoint();

    // New unopened link for the tool, or null for an unknown tool.
    static AbstractDriver* CreateDriver(u32 tool, u32 protocol, LinkEvents* events);
    // Lists the ports or probes of a tool; false for an unknown tool.
    static bool GetCommList(u32 tool, u32 maximum, tag_QVL_CommListInfo* records, u32* count);

    // Command layers mark where a request goes out and where an exchange
    // failed (a time-out, an answer refused), so that no answer is taken for
    // a request it does not belong to: input queued before a request is
    // dropped, and after a failed exchange what the target still sends
    // within the grace period, an answer that came late or twice, is read
    // off first.
    void BeginRequest();
    // Notes the failure and passes its result code on.
    u32 ExchangeFailed(u32 result);
    static constexpr u32 STALE_ANSWER_GRACE_MS = 1000;

    // Family code parks the link's time-out here around a temporary one.
    u32 savedTimeout = 5000;

private:
    bool exchangeFailed_ = false;
    u64 failedAtMs_ = 0;
};
