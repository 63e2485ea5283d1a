/*
 * Declares the boot commands as static functions, with the record types they fill and the fixed
 * byte lengths they use. There is no object state: the driver is passed to every call, and the u32
 * returned is a result code, 0 on success, except in GetWriteDataSize. Raw buffers mostly come
 * without a size, so the caller must provide the length the constants give. A write or verify is
 * announced with its range first, then its data follows in pieces, the final one flagged last.
 */
#pragma once

#include "api/core/Types.h"

class AbstractDriver;
class AddressRange;

// The command set of devices with KilnF flash, in kind-A frames. Commands
// with answer data fetch it with an empty data frame of the same command.
// "Long" selects the forms of KPX devices (32-byte IDs, long signature).
class BootKilnF {
public:
    static constexpr u32 TYPE_CODE_LENGTH = 8;
    // Also the capacity of Signature, which holds either form.
    static constexpr u32 SIGNATURE_LONG = 72;
    static constexpr u32 SIGNATURE_SHORT = 58;
    static constexpr u32 BIT_MAP_LENGTH = 98;  // lock-bit and OTP codes
    static constexpr u32 OPTION_BYTE_LENGTH = 32;
    // Half of OPTION_BYTE_LENGTH: KPX devices take the option bytes bank by bank.
    static constexpr u32 OPTION_BANK_LENGTH = 16;
    static constexpr u32 ID_SHORT = 16;
    static constexpr u32 SERIAL_ID_LONG = 96;  // serial-programming ID and ID code of KPX devices
    // Used by CheckIDAuth, and shorter than the 96 bytes with which a long ID is set or read.
    static constexpr u32 AUTH_ID_LONG = 32;
    static constexpr u32 PASSWORD_LENGTH = 32;
    static constexpr u32 CONFIG_LENGTH = 16;
    static constexpr u32 OFS_LENGTH = 8;
    // 261120 bytes, the largest size WriteData accepts in one call; above it the call fails with
    // FATAL.
    static constexpr u32 WRITE_BURST_LIMIT = 255 * 1024;
    // GetIDAuth also accepts 0x55 and 0xFF as valid answers.
    static constexpr u8 ID_AUTH_REQUIRED = 0x00;

    struct TypeCode {
        u8 bytes[TYPE_CODE_LENGTH];
    };
    struct FreqRangeInfo {
        u32 systemMax;
        u32 systemMin;
        u32 inputMax;
        u32 inputMin;
    };
    struct FreqSetInfo {
        u32 systemClock;
        u32 peripheralClock;
    };
    // Bytes 0-15 the device name, then 7-byte memory entries from byte 16.
    struct Signature {
        u8 bytes[SIGNATURE_LONG];
        // Either 58 or 72. The short form has room for (58 - 16) / 7 = 6 memory entries, the long
        // one for 8; bytes past length are 0xFF.
        u32 length;
    };
    // Padding follows kind, so this is larger than the 17-byte answer and is filled field by
    // field.
    struct AreaInfo {
        u8 kind;
        u32 start;
        u32 end;  // inclusive
        u32 eraseUnit;
        u32 writeUnit;
    };
#pragma pack(push, 1)
    // Packed to the 13 bytes of the answer, yet GetTMemory fills it by field, because start and
    // end go through ByteToDword.
    struct TMData {
        u8 enable;  // 0: enabled
        u8 setting[4];  // as received
        u32 start;
        u32 end;
    };
#pragma pack(pop)
    static_assert(sizeof(TMData) == 13, "TMData");

    static u32 Inquiry(AbstractDriver* link);
    static u32 BlankCheck(AbstractDriver* link, u32 start, u32 end);
    static u32 Erase(AbstractDriver* link, u32 address);
    static u32 WriteCommand(AbstractDriver* link, u32 start, u32 end);
    // buffer needs end - start + 1 bytes however large unit is. The argument order differs from
    // Read, which takes buffer before unit.
    static u32 ReadEX(AbstractDriver* link, u32 start, u32 end, u32 unit, u8* buffer, AddressRange& ranges);
    static u32 Read(AbstractDriver* link, u32 start, u32 end, u8* buffer, u32 unit);
    static u32 VerifyCommand(AbstractDriver* link, u32 start, u32 end);
    // result gets the CRC; the status is the return value.
    static u32 CheckCRC(AbstractDriver* link, u32* result, u32 start, u32 end);
    static u32 ClearConfig(AbstractDriver* link);
    static u32 SetProtection(AbstractDriver* link, u8 value);
    static u32 GetProtection(AbstractDriver* link, u8* value);
    static u32 SetLockBit(AbstractDriver* link, const u8* code);
    static u32 GetLockBit(AbstractDriver* link, u8* code);
    static u32 SetOptionByte(AbstractDriver* link, const u8* data, bool kpx);
    static u32 GetOptionByte(AbstractDriver* link, u8* out, bool kpx);
    static u32 SetOptionByte_KPX(AbstractDriver* link, u8 index, const u8* data);
    static u32 GetOptionByte_KPX(AbstractDriver* link, u8 index, u8* out);
    // data is laid out as OPTION_BYTE_LENGTH bytes, and the flags select which parts are sent.
    static u32 SetOptionByteEx(AbstractDriver* link, const u8* data, bool kpx, bool icuS);
    static u32 GetOptionByteEx(AbstractDriver* link, u8* out, bool kpx, bool icuS);
    static u32 SetSerialProgrammingID(AbstractDriver* link, const u8* data, bool isLong);
    static u32 DisableSerialProgramming(AbstractDriver* link);
    static u32 SetIDCode(AbstractDriver* link, const u8* data, bool isLong);
    static u32 GetIDCode(AbstractDriver* link, u8* out, bool isLong);
    static u32 GetIDAuth(AbstractDriver* link, u8* out);
    static u32 SetOTP(AbstractDriver* link, const u8* code);
    static u32 GetOTP(AbstractDriver* link, u8* code);
    static u32 CheckIDAuth(AbstractDriver* link, const u8* data, bool isLong);
    static u32 SetFrequency(AbstractDriver* link, FreqSetInfo* out, u32 inputClock, u32 systemClock);
    static u32 SetBaudrate(AbstractDriver* link, u32 rate);
    static u32 NoticeEndian(AbstractDriver* link, u8 value);
    static u32 GetDeviceType(AbstractDriver* link, TypeCode* type, FreqRangeInfo* ranges);
    static u32 GetSignature(AbstractDriver* link, Signature* out, bool isLong);
    static u32 GetVersion(AbstractDriver* link, u8* out);
    static u32 SetOFS(AbstractDriver* link, const u8* data);
    static u32 GetOFS(AbstractDriver* link, u8* out);
    static u32 SetEndian(AbstractDriver* link, u8 value);
    static u32 GetEndian(AbstractDriver* link, u8* out);
    static u32 CheckSum(AbstractDriver* link, u32* result, u8 selector);
    static u32 SetTMemory(AbstractDriver* link, const u8* data);
    static u32 GetTMemory(AbstractDriver* link, TMData* out);
    static u32 AreaErase(AbstractDriver* link, u8 selector);
    static u32 WriteConfig_ORV(AbstractDriver* link, u32 start, u32 end, const u8* data);
    static u32 ReadConfig_ORV(AbstractDriver* link, u32 start, u32 end, u8* buffer);
    static u32 GetAreaNum(AbstractDriver* link, u8* out);
    static u32 GetAreaInfo(AbstractDriver* link, u8 index, AreaInfo* out);
    static u32 SetOCDE(AbstractDriver* link);
    static u32 GetOCDE(AbstractDriver* link, bool* enabled);
    static u32 SetICUSOptionByte(AbstractDriver* link, const u8* data);
    static u32 GetICUSOptionByte(AbstractDriver* link, u8* out);
    static u32 ValidateICU_S(AbstractDriver* link);
    static u32 CheckICUMode(AbstractDriver* link, u8* accepted);
    static u32 SetICUM(AbstractDriver* link, const u8* data);
    static u32 CheckPassword(AbstractDriver* link, u8 kind, const u8* first, const u8* second);
    static u32 WriteConfig(AbstractDriver* link, u32 address, const u8* data);
    static u32 VerifyConfig(AbstractDriver* link, u32 address, const u8* data);
    // size may exceed one frame here, but not in VerifyData.
    static u32 WriteData(AbstractDriver* link, u32 size, const u8* data, bool last);
    static u32 VerifyData(AbstractDriver* link, u32 size, const u8* data, bool last);
    static u32 AbortSendData(AbstractDriver* link, bool write);
    // The piece size of the write task.
    static u32 GetWriteDataSize(AbstractDriver* link);
};
