#pragma once

#include <vector>

#include "api/core/Types.h"

class AbstractUsb;

// The emulator information record of command 0x00.
struct EINFData {
    u8 emulatorType = 0;
    u16 revision = 0;
    u16 busVoltage = 0;  // 10 mV
    bool targetFlag = false;
    u16 targetVoltage = 0;  // 10 mV
    u8 infoByte = 0;
    u32 infoWord1 = 0;
    u32 infoWord2 = 0;
    u16 infoHalf1 = 0;
    u16 infoHalf2 = 0;
    u32 firmwareVersion = 0;
    u16 infoHalf3 = 0;
    bool fpgaConfigured = false;
    u16 fpgaVersion = 0;
    u16 infoHalf4 = 0;
    bool targetPowered = false;  // at least 1.49 V on the user system
};

// Reply of command 0x0D on the Noxa and Durra.
struct NoxaDurra_SumData {
    u8 seed = 0;
    u8 reserved1 = 0;
    u8 failed = 0;
    u8 reserved3 = 0;
};

// The commands of the emulator firmware, one exchange each (two for
// MONPPRG_Send). Every method returns whether the emulator's reply was
// accepted and gives its status word through the last argument.
class BFWCommand {
public:
    explicit BFWCommand(AbstractUsb& transport);
    BFWCommand(const BFWCommand&) = delete;
    BFWCommand& operator=(const BFWCommand&) = delete;
    virtual ~BFWCommand() = default;

    virtual bool GetEINF_Noxa(EINFData* data, u16* status);
    virtual bool GetEINF_Veska(EINFData* data, u16* status);
    virtual bool DCNF_Init(u16* status);
    virtual bool DCNF_Data(u32 length, const u8* bytes, u16* status);
    virtual bool SetUSBT(u32 value, u16* status);
    virtual bool GetUSBT(u32* value, u16* status);
    virtual bool GetUSBS(u16* value, u16* status);
    virtual bool EXTPWR(u8 on, u8 level, u16* status);
    virtual bool EXTPWR2(u8 on, u16 voltage, u8 flag, u16* status);
    virtual bool MONPPRG_Init1(u32 id, u16* status);
    virtual bool MONPPRG_Init2(u16* status);
    virtual bool MONPPRG_Send(u32 address, u32 length, const u8* bytes, u16* status);
    virtual bool MONPPRG_Close(u16* status);
    virtual bool Trans(u8 level, u16* status);
    virtual bool CPU_R(u8 sizeCode, u32 count, u32 address, u8* buffer, u16* status);
    virtual bool CPU_W(u8 sizeCode, u32 count, u32 address, const u8* bytes, u16* status);
    virtual bool GetChksum_Noxa(NoxaDurra_SumData* data, u16* status);
    virtual bool SetInterface(u16 code, u16* status);
    virtual bool SetBaudrateCnt(u32 divisor, u16* status);
    virtual bool SetReset(u8 drive, u8 level, u16* status);
    virtual bool SetPort(u16 mask, u16 drive, u16 level, u16* status);
    virtual bool GetPort(u16* first, u16* drive, u16* level, u16* input, u16* status);
    virtual bool ExConfig(u8 count, const u16* words, u16* status);
    virtual bool SetMode(u32 kind, u32 value, u16* status);
    virtual bool SendRecv(const u8* send, u16 sendLength, u8* recv, u16 recvLength, u16* status);
    virtual bool SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u16 replyLength, u16 unit,
                               const u8* expected, bool* stopped, u16* status);
    virtual bool SetTimeout(u32 milliseconds, u16* status);
    virtual bool GetTimeout(u32* milliseconds, u16* status);
    virtual bool SetIntervalTime(u32 dataWait, u32 frameWait, u16* status);
    virtual bool JTAGtoSWD(bool toSwd, u16* status);
    virtual bool WriteApDp(u8 reg, bool accessPort, u32 value, u16* status);
    virtual bool ReadApDp(u8 reg, bool accessPort, u32* value, u16* status);
    virtual bool WriteMemory(u32 address, u8 unit, u32 count, const u8* bytes, u16* status);
    virtual bool ReadMemory(u32 address, u8 unit, u32 count, u8* buffer, u16* status);

private:
    // Starts a request of the given total length with 0x28 and the code.
    u8* _Begin(u8 code, u64 length);
    bool _SendRecvPacket(u8 code, u64 replyLength, u16* status);
    bool _Simple(u16* status) { return _SendRecvPacket(request_[1], 6, status); }
    bool _GetEINF(EINFData* data, bool veskaForm, u16* status);
    // Data-first replies: the status stands behind the data.
    bool _DataFirst(u8 code, u64 dataLength, u16* status);

    AbstractUsb& transport_;
    std::vector<u8> request_;
    std::vector<u8> reply_;
};

// Records and returns the result code of one emulator exchange: 0xE3000204
// when the reply was not accepted, else the code of the status word, or the
// caller's default code for a status without one of its own.
u32 SetBFWResult(bool accepted, u16 status, u32 defaultCode);
