#pragma once

#include "api/AbstractTask.h"
#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class HexBuffer;
class MemoryInfo;

// Option types of KilnF devices in the image's option data.
namespace KilnFOption {
constexpr u32 OPTION_BYTES = 0x01;
constexpr u32 EXTENDED_OPTION_BYTES = 0x02;
constexpr u32 PROTECTION_FLAGS = 0x20;
constexpr u32 ID_CODE = 0x30;
constexpr u32 FIRST_PASSWORD = 0x40;
constexpr u32 SECOND_PASSWORD = 0x41;
constexpr u32 LOCK_BITS = 0x50;
constexpr u32 OTP = 0x60;
constexpr u32 PROTECTION = 0x100;  // the request type of protection flags and ID

// Protection-flag bits.
constexpr u32 FLAG_BIT5_CLEAR = 1u << 0;
constexpr u32 FLAG_BIT6_CLEAR = 1u << 1;
constexpr u32 FLAG_BIT7_CLEAR = 1u << 2;
constexpr u32 FLAG_ID_AUTHENTICATION = 1u << 3;
constexpr u32 FLAG_ICU_S = 1u << 16;
constexpr u32 FLAG_SERIAL_DISABLED = 1u << 28;
}  // namespace KilnFOption

// Reads the option settings into an image (all of them, or one type).
class Task_ReadOption_KilnF : public AbstractTask {
public:
    Task_ReadOption_KilnF(HexBuffer& image, bool readAll, u32 type, bool skipId)
        : image_(&image), readAll_(readAll), type_(type), skipId_(skipId)
    {
    }
    u32 Run(const FlashSession& session) override;

    // Stores the blocks whose bit is 0 in a 98-byte code as option 0x60 or 0x50.
    static u32 _SetOtpLockBitCodeToHexBuffer(bool otp, const MemoryInfo& memory, const u8* code, HexBuffer& image);
    static void _OtpLockBitRawDataToAddress(const MemoryInfo& memory, u32 areaType, const u8* code,
                                            AddressRange& ranges);

private:
    bool Wants(u32 type) const { return readAll_ || type_ == type; }
    u32 _ReadOthers(const FlashSession& session);

    HexBuffer* image_;
    bool readAll_;
    u32 type_;
    bool skipId_;
};

// Writes the option settings of an image; with the force flag, missing bytes
// of the byte options go as 0xFF instead of failing.
class Task_WriteOption_KilnF : public AbstractTask {
public:
    Task_WriteOption_KilnF(const HexBuffer& image, bool writeAll, u32 type, bool force)
        : image_(&image), writeAll_(writeAll), type_(type), force_(force)
    {
    }
    u32 Run(const FlashSession& session) override;

    // The 98-byte code of option 0x60 or 0x50 over the device's current code.
    u32 _GetOtpLockBitCodeFromHexBuffer(const FlashSession& session, bool otp, u8* code) const;
    static bool _AddrressToOtpLockBitCode(const MemoryInfo& memory, u32 start, u32 end, u8* code);
    static s32 _GetBlockNo(const MemoryInfo& memory, u32 areaStart, u32 areaEnd, u32 address);

private:
    bool Wants(u32 type) const { return writeAll_ || type_ == type; }
    u32 _WriteLockBits(const FlashSession& session);
    u32 _WriteOthers(const FlashSession& session);
    u32 _WriteByteOption(const FlashSession& session, u32 type, u32 size, bool extended);
    u32 _WriteId(const FlashSession& session, u32 flags);

    const HexBuffer* image_;
    bool writeAll_;
    u32 type_;
    bool force_;
};

// Compares the expected image's option settings with those read back.
class Task_CompareOption_KilnF : public AbstractTask {
public:
    Task_CompareOption_KilnF(const HexBuffer& expected, const HexBuffer& readBack, bool force, bool skipId)
        : expected_(&expected), readBack_(&readBack), force_(force), skipId_(skipId)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 _Compare(const FlashSession& session) const;

    const HexBuffer* expected_;
    const HexBuffer* readBack_;
    bool force_;
    bool skipId_;
};

// The configuration blocks, lock bits and OTP code of KPX devices, taken
// from fixed image addresses.
class Task_WriteConfig_KPX : public AbstractTask {
public:
    explicit Task_WriteConfig_KPX(const HexBuffer& image) : image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

class Task_VerifyConfig_KPX : public AbstractTask {
public:
    explicit Task_VerifyConfig_KPX(const HexBuffer& image) : image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};
