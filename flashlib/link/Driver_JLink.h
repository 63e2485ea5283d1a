#pragma once

#include <array>
#include <string>

#include "api/core/ApiConstants.h"
#include "link/AbstractDriver.h"
#include "link/JLinkDll.h"

class LinkEvents;

// The link of a J-Link probe. Interface 10 reaches an ARM target's debug port
// over SWD (registers, memory through the memory access port, the probe's
// debugger calls, and a byte exchange through the boot firmware's mailbox);
// any other interface is the probe's UART towards the target's boot UART.
class Driver_JLink : public AbstractDriver {
public:
    static constexpr u32 ACCESS_QUEUE_SIZE = 3072;
    static constexpr u32 ACCESS_QUEUE_WRITE_LIMIT = 2047;
    static constexpr u32 MULTI_READ_MAX = 1024;

    Driver_JLink(u32 protocol, LinkEvents* events);
    ~Driver_JLink() override;

    u32 GetType() const override;
    u32 GetInterfaceType() const override;
    bool IsSupportedBaudrate(u32 rate) const override;
    u32 Open(const char* port, u32 interfaceType, u32 flags) override;
    u32 Close(u32 closeType) override;
    u32 GetCommStatus(tag_QVL_CommStatus* status) const override;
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
    // UART: what the probe has received, and what it receives in the time
    // given. The mailbox keeps no input of its own.
    void DiscardInput() override;
    void DiscardInputFor(u32 milliseconds) override;
    u32 SetupSWD(u32 clock) override;
    void ReleaseSWD() override;
    u32 WriteAPDP(u8 reg, bool accessPort, u32 value) override;
    u32 ReadAPDP(u8 reg, bool accessPort, u32* value) override;
    u32 ReadAPDPMulti(u8 reg, bool accessPort, u32 count, u32* values);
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

    // Lists USB probes by serial number; returns the number of records written.
    static u32 GetCommList(u32 tool, u32 maximum, tag_QVL_CommListInfo* records);

private:
    bool IsSwd() const { return interface_ == INTERFACE_SWD; }
    u32 LibraryMissing() const;
    void DriveReset(bool released);
    void SetPinModes(bool uart);

    u32 _SendRecvUart(const u8* send, u32 sendLength, u8* recv, u32 recvLength);
    // Reads off and drops UART input until the time has passed; with
    // `untilQuiet`, until a read finds nothing.
    void _ReadOffUart(u32 milliseconds, bool untilQuiet);
    u32 _SendRecvSwd(const u8* send, u32 sendLength, u8* recv, u32 recvLength);
    u32 _InitCSW();
    u32 _WaitMailboxStatus(u32 busyBit);
    u32 _SendJtagBootPacket(u32 word);
    u32 _RecvJtagBootPackets(u32 count, u32* words);
    u32 _SyncAccAPDP(u32 wanted, u32* values);
    void Enqueue(u8 reg, bool accessPort, bool read, u32 value);

    JLinkDll& dll_;
    bool open_ = false;
    std::string productName_;
    u32 interface_ = 0;
    u32 timeoutMs_ = 5000;
    u32 dataWaitUs_ = 0;
    u32 frameWaitUs_ = 0;
    u32 pendingWaitUs_ = 0;
    bool trafficEnabled_ = false;
    u8 resetLevel_ = 0;
    bool keepResetReleased_ = false;
    std::array<u8, 4> recvWord_ = {};
    u32 recvBytesLeft_ = 0;
    bool mailboxAddressSet_ = false;
    bool keepMailboxAddress_ = true;
    std::array<JLinkAccessEntry, ACCESS_QUEUE_SIZE> queue_ = {};
    u32 queueCount_ = 0;
    LinkEvents* events_;
};
