/*
 * Answers link operations from plain fields and writes each to calls as text, so that a test can
 * check what reached the link and how a given result is handled. Status results come from three
 * fields: result for the exchanges and SetBaudrate, openResult for Open and Close, and otherResult
 * for the operations that go through Other. Queries such as GetType and GetTimeout answer
 * constants that differ from one another, which makes a mixed-up call visible. The fields are read
 * at call time and can be changed between calls.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "link/AbstractDriver.h"

// A link that records each call by name with its first argument and answers
// from a script: `reply` fills receive buffers, `result` is returned by the
// exchange operations, and every other operation returns `otherResult`.
class StubLink : public AbstractDriver {
public:
    // The flag belongs to the test and must outlive the link. It is only ever set to true here, so
    // the test has to start it at false.
    explicit StubLink(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~StubLink() override
    {
        if (destroyed_ != nullptr) *destroyed_ = true;
    }

    // The comma operator logs first and then yields the value on its right. The entry is "GetType
    // 0", with 0 filling the place of an argument.
    u32 GetType() const override { return Note("GetType", 0), 42; }
    u32 GetInterfaceType() const override { return Note("GetInterfaceType", 0), 7; }
    bool IsSupportedBaudrate(u32 rate) const override { return Note("IsSupportedBaudrate", rate), true; }
    u32 Open(const char* port, u32 interfaceType, u32 flags) override
    {
        // Note takes one number, so the port and interface type are joined into the text:
        // Open("COM3", 2, 5) reads "Open COM3 2 5", and a null port is shown as "-".
        Note(std::string("Open ") + (port ? port : "-") + " " + std::to_string(interfaceType), flags);
        return SetResult(openResult);
    }
    u32 Close(u32 closeType) override { return Note("Close", closeType), SetResult(openResult); }
    u32 GetCommStatus(tag_QVL_CommStatus*) const override { return Other("GetCommStatus", 0); }
    u32 GetTargetStatus(tag_QVL_TargetStatus*) const override { return Other("GetTargetStatus", 0); }
    u32 SetPowerSupply(u16 voltage) override { return Other("SetPowerSupply", voltage); }
    u32 SetIO(u32 levels, u32) override { return Other("SetIO", levels); }
    u32 GetIO(u32*, u32*) const override { return Other("GetIO", 0); }
    u32 SetReset(u8 level) override { return Other("SetReset", level); }
    u32 GetReset(u8*) const override { return Other("GetReset", 0); }
    u32 RunModeEntry(u8 count, const u16*) override { return Other("RunModeEntry", count); }
    // The bool becomes a number, so the entry ends in 1 for on and 0 for off.
    u32 EnableCommPort(bool enable) override { return Other("EnableCommPort", enable); }
    u32 SetTimeout(u32 milliseconds) override { return Other("SetTimeout", milliseconds); }
    u32 GetTimeout() const override { return Note("GetTimeout", 0), 1234; }
    u32 SetBaudrate(u32 rate) override { return Note("SetBaudrate", rate), SetResult(result); }
    u32 SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength) override
    {
        // Both lengths are logged, sent first: 4 bytes out and 16 expected back reads "SendRecv 4
        // 16".
        Note("SendRecv " + std::to_string(sendLength), recvLength);
        // Replaces the earlier content, so sent holds the bytes of the latest exchange only.
        sent.assign(send, send + sendLength);
        // Copies no more than recv has room for or reply holds: 3 reply bytes for a read of 8 fill
        // three places and leave the other five untouched. reply is not used up, so the next
        // exchange gets the same bytes.
        std::copy_n(reply.begin(), std::min<size_t>(reply.size(), recvLength), recv);
        return SetResult(result);
    }
    u32 GetTransferSize() const override { return Note("GetTransferSize", 0), 512; }
    void SetDataWait(u32 microseconds) override { Note("SetDataWait", microseconds); }
    void SetFrameWait(u32 microseconds) override { Note("SetFrameWait", microseconds); }
    void SetMode(u32 mode, u32) override { Note("SetMode", mode); }
    u32 SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u32* recvLength, u16 unit, const u8*) override
    {
        // The number logged last is the unit, not the receive length as in SendRecv.
        Note("SendRecvBurst " + std::to_string(sendLength), unit);
        sent.assign(send, send + sendLength);
        // On entry *recvLength is the room in recv, so the copy must come before it is
        // overwritten. The length handed back is burstLengthLeft, whatever number of bytes was
        // copied.
        std::copy_n(reply.begin(), std::min<size_t>(reply.size(), *recvLength), recv);
        *recvLength = burstLengthLeft;
        return SetResult(result);
    }
    void ClearBuffer() override { Note("ClearBuffer", 0); }
    u32 SetupSWD(u32 clock) override { return Other("SetupSWD", clock); }
    void ReleaseSWD() override { Note("ReleaseSWD", 0); }
    u32 WriteAPDP(u8 reg, bool, u32) override { return Other("WriteAPDP", reg); }
    u32 ReadAPDP(u8 reg, bool, u32*) override { return Other("ReadAPDP", reg); }
    u32 WriteMemory(u32 address, u32, const u8*) override { return Other("WriteMemory", address); }
    u32 ReadMemory(u32 address, u32, u8*) override { return Other("ReadMemory", address); }
    u32 Debugger_ReadMemory(u32 address, u32, u8*) override { return Other("Debugger_ReadMemory", address); }
    u32 Debugger_WriteMemory(u32 address, u32, const u8*) override { return Other("Debugger_WriteMemory", address); }
    u32 JLink_ExecuteCommand(const char*, char*, s32 size) override
    {
        // A negative size wraps in the cast, so -1 is logged as 4294967295.
        return Other("JLink_ExecuteCommand", static_cast<u32>(size));
    }
    u32 Debugger_Reset(s32 delay) override { return Other("Debugger_Reset", static_cast<u32>(delay)); }
    u32 Debugger_ConnectDevice() override { return Other("Debugger_ConnectDevice", 0); }
    u32 Debugger_Halt() override { return Other("Debugger_Halt", 0); }
    bool Debugger_IsHalted() override { return Note("Debugger_IsHalted", 0), true; }
    u32 Debugger_Step() override { return Other("Debugger_Step", 0); }
    u32 Debugger_Run() override { return Other("Debugger_Run", 0); }
    u32 Debugger_ClearAllBreakPoint() override { return Other("Debugger_ClearAllBreakPoint", 0); }

    void Note(const std::string& call, u32 argument) const
    {
        calls.push_back(call + " " + std::to_string(argument));
    }

    // Mutable because const queries such as GetTimeout are logged too.
    mutable std::vector<std::string> calls;
    std::vector<u8> sent;
    std::vector<u8> reply;
    u32 result = 0;
    u32 openResult = 0;
    // Differs from 0 by default, so a caller that passes the link's answer on can be told from one
    // that reports success by itself.
    u32 otherResult = 0x77;
    u32 burstLengthLeft = 0;

private:
    u32 Other(const std::string& call, u32 argument) const { return Note(call, argument), otherResult; }

    bool* destroyed_;
};
