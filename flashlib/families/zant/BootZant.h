#pragma once

#include "api/core/Types.h"
#include "families/zant/ZantFamily.h"

class AbstractDriver;

#pragma pack(push, 1)
// Answer of the frequency command: the clocks the device set up.
struct FreqSetInfo {
    u32 cpuClock;
    u32 peripheralClock;
};

// Answer of the signature command.
struct ZantSignature {
    u32 inputMax;
    u32 inputMin;
    u32 cpuMax;
    u32 cpuMin;
    u32 peripheralMax;
    u8 areaCount;
    u8 deviceTypeCode;
    u8 version[3];  // major, minor, revision
};

// One record of the area table.
struct ZantAreaInfo {
    u8 kind;
    u32 start;
    u32 end;  // inclusive
    u32 eraseUnit;
    u32 writeUnit;
    u32 readUnit;
    u32 checksumUnit;
};
#pragma pack(pop)
static_assert(sizeof(ZantSignature) == 25, "ZantSignature");
static_assert(sizeof(ZantAreaInfo) == 25, "ZantAreaInfo");

// The boot command set of the Drov and ZANT Gen2 families in kind-A frames.
// Every operation returns a result code (recorded as the last result); the
// output records are written only when the exchange succeeded.
class BootZant {
public:
    static constexpr u32 ID_LENGTH = 32;
    static constexpr u32 WRITE_BURST_LIMIT = 255 * 1024;
    static constexpr u32 READ_PIECE_LIMIT = 1024;
    static constexpr u8 SKIP_ANSWER = 0x70;

    static u32 Inquiry(AbstractDriver* link);
    static u32 SetFrequency(AbstractDriver* link, u32 input, u32 cpu, FreqSetInfo* info);
    static u32 SetBaudrate(AbstractDriver* link, u32 rate);
    static u32 GetSignature(AbstractDriver* link, ZantSignature* signature);
    static u32 Erase(AbstractDriver* link, u32 start, u32 end);
    static u32 WriteCommand(AbstractDriver* link, u32 start, u32 end);
    // Bytes the write task hands to one WriteData.
    static u32 GetWriteDataSize(AbstractDriver* link);
    static u32 WriteData(AbstractDriver* link, u32 size, const u8* data);
    static u32 ReadCommand(AbstractDriver* link, u32 start, u32 end, bool mode);
    // The next piece of a read: up to 1024 bytes into `buffer`, or, with
    // *isData false, a count of bytes the device skips.
    static u32 ReadData(const ZantFamily& family, AbstractDriver* link, bool mode, u32* count, bool* isData,
                        u8* buffer);
    static u32 CheckCRC(AbstractDriver* link, u32 start, u32 end, u32* crc);
    static u32 CheckIDAuth(AbstractDriver* link, u8 kind, const u8* id);
    static u32 AbortSendData(AbstractDriver* link);
    static u32 GetAreaInfo(AbstractDriver* link, u8 index, ZantAreaInfo* info);
    // ZANT Gen2 only; the Drov layer refuses them as not supported.
    static u32 SVRSetParam(const ZantFamily& family, AbstractDriver* link, const u8* data, u32 size);
    static u32 SVREnable(const ZantFamily& family, AbstractDriver* link);
    static u32 SWASRecover(AbstractDriver* link);
};
