#pragma once

#include <array>

#include "api/core/Types.h"

class AbstractDriver;

// The framed boot protocol of PYK devices: command frames (0x01 ... 0x03),
// data frames and answer frames (0x02 ... 0x03 or 0x17), each with a length
// byte and a two's-complement sum; numbers little-endian, addresses 24 bits.
class BootPYKA {
public:
    static constexpr u32 ADDRESS_LIMIT = 0xFFFFFF;
    static constexpr u32 BLOCK_SIZE = 256;
    static constexpr u32 PASSWORD_SIZE = 16;
    static constexpr u32 SIGNATURE_SIZE = 22;
    static constexpr u32 EXTRA_OPTION_SIZE = 13;

    // The signature answer as received.
    struct SigData {
        std::array<u8, SIGNATURE_SIZE> bytes = {};

        const u8* DeviceCode() const { return bytes.data(); }
        const u8* Name() const { return bytes.data() + 3; }
        u32 CodeFlashEnd() const { return Read24(13); }
        u32 DataFlashEnd() const { return Read24(16); }  // 0 without data flash
        const u8* Version() const { return bytes.data() + 19; }

    private:
        u32 Read24(u32 at) const { return bytes[at] | u32{bytes[at + 1]} << 8 | u32{bytes[at + 2]} << 16; }
    };

    // Protection type A: the whole security record.
    struct SecuritySetting {
        bool f0 = false;  // write protection
        bool f1 = false;  // erase protection
        bool f2 = false;  // boot-area protection
        bool f3 = false;
        u8 bootCluster = 0xFF;
        u16 windowStart = 0;  // blocks of the code flash's erase unit
        u16 windowEnd = 0;
    };

    // Protection type C.
    struct SecuritySettingProtC {
        bool f0 = false;
        bool f1 = false;
        bool f2 = false;
        bool f3 = false;
        bool f4 = false;  // serial programming disabled
    };
    // The largest block number of type C, sent in 9 bits.
    static constexpr u16 LAST_BLOCK_C = 0x1FF;
    struct FAWSettingProtC {
        u16 start = 0;
        u16 end = 0;
        bool flagA = false;
        bool flagB = false;
    };
    struct ReadProtectSettingProtC {
        u16 start = 0;
        u16 end = 0;
        bool enable = false;
    };
    struct ExtraOptionSettingProtC {
        std::array<u8, EXTRA_OPTION_SIZE> bytes = {};
        bool enable = false;
    };

    static u32 SetMode(AbstractDriver* link, bool flag);
    // A silent device is no failure: the answer is then 0xFF.
    static u32 SetModeAutoDetect(AbstractDriver* link, bool flag, u8* answer);
    static u32 Reset(AbstractDriver* link);
    static u32 VerifyCommand(AbstractDriver* link, u32 start, u32 end);
    static u32 EraseBlock(AbstractDriver* link, u32 address);
    static u32 BlankCheck(AbstractDriver* link, u32 start, u32 end, u8 flag);
    static u32 WriteCommand(AbstractDriver* link, u32 start, u32 end);
    static u32 SecureWriteCommand(AbstractDriver* link, u32 start, u32 end, const u8* key1, const u8* key2);
    // Frequency in whole MHz and the device's second answer byte.
    static u32 SetBaudrate(AbstractDriver* link, u32 rate, u8 voltage, u8* frequency, u8* mode);
    static u32 CheckIDAuth(AbstractDriver* link, const u8* code, u32 length);
    static u32 SetSecurity(AbstractDriver* link, const SecuritySetting& record);
    static u32 GetSecurity(AbstractDriver* link, SecuritySetting* record);
    static u32 SecurityRelease(AbstractDriver* link);
    // With f4 the device falls silent once it has taken the setting.
    static u32 SetSecurity_C(AbstractDriver* link, const SecuritySettingProtC& record);
    static u32 GetSecurity_C(AbstractDriver* link, SecuritySettingProtC* record, bool* readProtect, bool* extraOption);
    static u32 SetExtraOption_C(AbstractDriver* link, const ExtraOptionSettingProtC& record);
    static u32 SetBTBLS(AbstractDriver* link, u8 value, bool flag);
    static u32 GetBTBLS(AbstractDriver* link, u8* value, bool* flag);
    static u32 SetReadProtect_C(AbstractDriver* link, const ReadProtectSettingProtC& record);
    static u32 SetFSWSetting_C(AbstractDriver* link, const FAWSettingProtC& record);
    static u32 GetFSWSetting_C(AbstractDriver* link, FAWSettingProtC* record);
    static u32 CheckSum(AbstractDriver* link, u32 start, u32 end, u16* sum);
    static u32 GetSignature(AbstractDriver* link, SigData* signature);

    // The data frames after a write or verify command, one 256-byte block each.
    static u32 WriteData(AbstractDriver* link, const u8* data, u32 length, bool last, bool secure);
    static u32 VerifyData(AbstractDriver* link, const u8* data, u32 length, bool last);
    static u32 GetInternalVerifyStatus(AbstractDriver* link, bool secure);
};
