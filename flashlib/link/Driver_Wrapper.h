#pragma once

#include <memory>
#include <vector>

#include "link/AbstractDriver.h"

// The decorator the session puts around every link: it hands each byte
// exchange and baud-rate change to the caller's driver-log callback, removes
// the echo on links where every sent byte comes back, and announces opening
// and closing the link as operations to the caller.
class Driver_Wrapper : public AbstractDriver {
public:
    // Takes ownership of the link; the event sink stays the session's.
    Driver_Wrapper(AbstractDriver* link, LinkEvents* events);
    ~Driver_Wrapper() override;

    // On for links that echo every sent byte before the reply.
    void SetLoopback(bool on) { loopback_ = on; }
    // A null callback stops the logging.
    void SetDriverCallback(QVL_FLASHHANDLE* handle, QVL_DRIVERLOGPROC log);

    u32 GetType() const override;
    u32 GetInterfaceType() const override;
    bool IsSupportedBaudrate(u32 rate) const override;
    u32 Open(const char* port, u32 interfaceType, u32 flags) override;
    u32 Close(u32 closeType) override;
    u32 GetCommStatus(tag_QVL_CommStatus* status) const override;
    u32 GetTargetStatus(tag_QVL_TargetStatus* status) const override;
    u32 SetPowerSupply(u16 voltage) override;
    u32 SetIO(u32 levels, u32 directions) override;
    u32 GetIO(u32* levels, u32* directions) const override;
    u32 SetReset(u8 level) override;
    u32 GetReset(u8* level) const override;
    u32 RunModeEntry(u8 count, const u16* sequence) override;
    u32 EnableCommPort(bool enable) override;
    u32 SetTimeout(u32 milliseconds) override;
    u32 GetTimeout() const override;
    u32 SetBaudrate(u32 rate) override;
    u32 SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength) override;
    u32 GetTransferSize() const override;
    void SetDataWait(u32 microseconds) override;
    void SetFrameWait(u32 microseconds) override;
    void SetMode(u32 mode, u32 value) override;
    u32 SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u32* recvLength, u16 unit,
                      const u8* expected) override;
    void ClearBuffer() override;
    void DiscardInput() override;
    void DiscardInputFor(u32 milliseconds) override;
    void SetSecretExchange(bool secret) override;
    u32 SetupSWD(u32 clock) override;
    void ReleaseSWD() override;
    u32 WriteAPDP(u8 reg, bool accessPort, u32 value) override;
    u32 ReadAPDP(u8 reg, bool accessPort, u32* value) override;
    u32 WriteMemory(u32 address, u32 count, const u8* bytes) override;
    u32 ReadMemory(u32 address, u32 count, u8* bytes) override;
    u32 Debugger_ReadMemory(u32 address, u32 count, u8* bytes) override;
    u32 Debugger_WriteMemory(u32 address, u32 count, const u8* bytes) override;
    u32 JLink_ExecuteCommand(const char* command, char* errorText, s32 errorTextSize) override;
    u32 Debugger_Reset(s32 delay) override;
    u32 Debugger_ConnectDevice() override;
    u32 Debugger_Halt() override;
    bool Debugger_IsHalted() override;
    u32 Debugger_Step() override;
    u32 Debugger_Run() override;
    u32 Debugger_ClearAllBreakPoint() override;

    // Receives the echo of the sent bytes and the reply in one read and hands
    // only the reply to the caller.
    u32 SendRecvLoopback(const u8* send, u32 sendLength, u8* recv, u32 recvLength);
    void DriverLogSend(u32 length, const u8* bytes) const;
    void DriverLogRecv(u32 length, const u8* bytes) const;

private:
    void Log(u32 direction, u32 length, const u8* bytes) const;
    void BeginLinkOperation(u32 operation);
    void EndLinkOperation(u32 result);

    bool loopback_ = false;
    std::vector<u8> scratch_;
    std::unique_ptr<AbstractDriver> link_;
    QVL_FLASHHANDLE* logHandle_ = nullptr;
    QVL_DRIVERLOGPROC log_ = nullptr;
    LinkEvents* events_;
    bool quiet_ = false;
    bool secret_ = false;
};
