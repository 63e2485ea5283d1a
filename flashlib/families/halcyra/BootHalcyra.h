#pragma once

#include "api/core/Types.h"

class AbstractDriver;

// The commands of the Halcyra boot firmware, one exchange of kind-A frames
// each. Every operation returns 0 or the result code it recorded; a failure
// of the link itself comes back unchanged. Output records are written only
// on success.
class BootHalcyra {
public:
    static constexpr u32 ID_CODE_SIZE = 16;
    static constexpr u32 NAME_SIZE = 16;
    static constexpr u32 DEVICE_CODE_SIZE = 16;
    static constexpr u32 WRITE_BLOCK = 1024;  // most data bytes of one data frame

    struct Signature {
        u32 clockFrequency = 0;  // of the serial interface, in hertz
        u32 secondWord = 0;
        u8 areaCount = 0;
        u8 deviceType = 0;
        u8 firmwareVersion[3] = {};
        u8 deviceName[NAME_SIZE] = {};  // not necessarily terminated
        u8 deviceCode[DEVICE_CODE_SIZE] = {};
    };

#pragma pack(push, 1)
    struct AreaInfo {
        u8 kind;  // 0 code flash, 1 data flash, 2 configuration area
        u32 startAddress;
        u32 endAddress;  // inclusive
        u32 eraseUnit;
        u32 writeUnit;
    };
#pragma pack(pop)

    enum AreaKind : u8 { AREA_KIND_CODE = 0, AREA_KIND_DATA = 1, AREA_KIND_CONFIG = 2 };

    static u32 Inquiry(AbstractDriver& link);
    static u32 SetBaudrate(AbstractDriver& link, u32 rate);
    // The short form of the signature (standard devices) and the long form (RISC-V devices).
    static u32 GetSignature(AbstractDriver& link, Signature* signature);
    static u32 GetSignature_RISCV(AbstractDriver& link, Signature* signature);
    static u32 Erase(AbstractDriver& link, u32 start, u32 end);
    // A write is one WriteCommand for the range, then WriteData frames that
    // carry its bytes in address order.
    static u32 WriteCommand(AbstractDriver& link, u32 start, u32 end);
    static u32 WriteData(AbstractDriver& link, u32 length, const u8* data);
    // Reads start..end into `buffer`, which holds end - start + 1 bytes.
    static u32 Read(AbstractDriver& link, u32 start, u32 end, u8* buffer);
    static u32 CheckIDAuth(AbstractDriver& link, const u8* idCode);
    // Ends a write transfer early; never fails.
    static u32 AbortSendData(AbstractDriver& link);
    static u32 GetAreaInfo(AbstractDriver& link, u8 area, AreaInfo* info);
    static u32 CheckCRC(AbstractDriver& link, u32 start, u32 end, u32* crc);

    // Command codes.
    static constexpr u8 CMD_INQUIRY = 0x00;
    static constexpr u8 CMD_ERASE = 0x12;
    static constexpr u8 CMD_WRITE = 0x13;
    static constexpr u8 CMD_READ = 0x15;
    static constexpr u8 CMD_CHECK_CRC = 0x18;
    static constexpr u8 CMD_ID_AUTH = 0x30;
    static constexpr u8 CMD_BAUDRATE = 0x34;
    static constexpr u8 CMD_SIGNATURE = 0x3A;
    static constexpr u8 CMD_AREA_INFO = 0x3B;
    static constexpr u8 CMD_ABORT = 0x93;

    static constexpr u32 SIGNATURE_SHORT_SIZE = 12;
    static constexpr u32 SIGNATURE_LONG_SIZE = 45;
};
static_assert(sizeof(BootHalcyra::AreaInfo) == 17, "BootHalcyra::AreaInfo");
