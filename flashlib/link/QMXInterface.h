/*
 * Declares a command interface in which every call returns a u32 result and hands data back
 * through pointer parameters. The object keeps a tool number, the command object it owns and a
 * checksum. The MONPPRG calls open, feed and close one download whose running sum stays in
 * checksum_ between them, so two such downloads must not overlap on one object.
 */
#pragma once

#include <memory>
#include <string>

#include "api/core/Types.h"
#include "link/BFWCommand.h"

class AbstractUsb;

// The emulator commands as result codes, and the monitor download that
// rewrites the emulator's boot firmware.
class QMXInterface {
public:
    QMXInterface(AbstractUsb& transport, u32 tool);
    QMXInterface(const QMXInterface&) = delete;
    QMXInterface& operator=(const QMXInterface&) = delete;
    // Virtual, so that a derived object can be deleted through this type. The inline default also
    // destroys command_, which needs BFWCommand complete, so a forward declaration cannot replace
    // its include.
    virtual ~QMXInterface() = default;

    virtual u32 GetEINF(EINFData* data);
    virtual u32 DCNF(u32 length, const u8* bytes);
    virtual u32 SetUSBT(u32 value);
    virtual u32 GetUSBT(u32* value);
    virtual u32 GetUSBS(u16* value);
    virtual u32 SetPower(u16 voltage, u8 powerFlag);
    virtual u32 MONPPRG_Open(const std::string& monitorName);
    virtual u32 MONPPRG_Send(u32 address, u32 length, const u8* bytes);
    virtual u32 MONPPRG_Close();
    virtual u32 Trans(u8 level);
    // Length comes before address here and in CPU_W, while MONPPRG_Send, WriteMemory and
    // ReadMemory take the address first; both are u32, so swapped arguments still compile.
    virtual u32 CPU_R(u32 length, u32 address, u8* buffer);
    virtual u32 CPU_W(u32 length, u32 address, const u8* bytes);
    virtual u32 SetInterface(u16 code);
    virtual u32 SetBaudrateCnt(u32 divisor);
    virtual u32 SetReset(u8 drive, u8 level);
    virtual u32 SetPort(u16 mask, u16 drive, u16 level);
    virtual u32 GetPort(u16* first, u16* drive, u16* level, u16* input);
    virtual u32 ExConfig(u8 count, const u16* words);
    virtual u32 SetMode(u32 kind, u32 value);
    virtual u32 SendRecv(const u8* send, u16 sendLength, u8* recv, u16 recvLength);
    virtual u32 SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u16 replyLength, u16 unit,
                              const u8* expected, bool* stopped);
    virtual u32 SetTimeout(u32 milliseconds);
    virtual u32 GetTimeout(u32* milliseconds);
    virtual u32 SetIntervalTime(u32 dataWait, u32 frameWait);
    virtual u32 JTAGtoSWD(bool toSwd);
    virtual u32 WriteApDp(u8 reg, bool accessPort, u32 value);
    virtual u32 ReadApDp(u8 reg, bool accessPort, u32* value);
    virtual u32 WriteMemory(u32 address, u8 unit, u32 count, const u8* bytes);
    virtual u32 ReadMemory(u32 address, u8 unit, u32 count, u8* buffer);

private:
    bool IsNoxaDurra() const;

    u32 tool_;
    std::unique_ptr<BFWCommand> command_;
    u8 checksum_ = 0;  // running 8-bit sum of a Noxa or Durra monitor download
};
