#pragma once

#include <memory>
#include <string>

#include "link/AbstractDriver.h"
#include "link/AbstractUsb.h"
#include "link/QMXInterface.h"

// The link through the maker's emulators. Opening brings the emulator's boot
// firmware and FPGA design up to date, switches it to its flash-programming
// firmware and sets its mode; the target is then reached through the
// emulator's power, reset, pins, serial interface and debug port.
//
// The link keeps the base's DiscardInput, which drops nothing: the emulator
// reads the target's line itself and answers each command once, with exactly
// the bytes asked for and the command's code, so the host holds no target
// input between two commands. A reply naming another command is refused, and
// one that misses the transfer time-out fails the transport until it closes.
class Driver_NoxaVeska : public AbstractDriver {
public:
    Driver_NoxaVeska(u32 tool, u32 protocol);
    ~Driver_NoxaVeska() override;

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
    u32 SetupSWD(u32 clock) override;
    void ReleaseSWD() override;
    u32 WriteAPDP(u8 reg, bool accessPort, u32 value) override;
    u32 ReadAPDP(u8 reg, bool accessPort, u32* value) override;
    u32 WriteMemory(u32 address, u32 count, const u8* bytes) override;
    u32 ReadMemory(u32 address, u32 count, u8* bytes) override;

    static u32 GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records);

private:
    struct BaudrateInfo {
        u32 clock;
        u32 lowest;
        u32 highest;
    };

    bool _InitializeInterface();
    u32 _InitializeFirmware(bool force);
    u32 _UpdateEmulator(bool force);
    u32 _UpdateBootFirmware(const EINFData& info, bool force, u8 variant);
    u32 _UpdateFpga(const EINFData& info, bool force);
    u32 _InitializeEmulatorMode();
    u32 _CheckTargetPowerSupply() const;
    BaudrateInfo _GetBaudrateInfo() const;
    static u32 _CalcBaudrateCnt(u32 clock, u32 rate);

    std::unique_ptr<AbstractUsb> transport_;
    std::unique_ptr<QMXInterface> interface_;
    std::string name_;
    u32 interfaceType_ = 0;
    u16 interfaceCode_ = 0;
    u32 tool_;
    u32 protocol_;
    bool open_ = false;
    bool portEnabled_ = false;
    u32 versionAtOpen_ = 0;
    u32 dataWait_ = 0;
    u32 frameWait_ = 0;
    u8 powerFlag_ = 0;
};

// Finds the configuration data of an FPGA design file behind its header
// fields 'a' to 'e'; false when the header does not parse.
bool SplitFpgaHdrData(const u8* file, u32 size, const u8** data, u32* length);
