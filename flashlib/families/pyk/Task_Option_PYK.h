#pragma once

#include "api/AbstractTask.h"
#include "families/pyk/BootPYKA.h"

class HexBuffer;

// Option types of the image that the PYK option tasks move.
namespace PYKOption {
constexpr u32 PROTECTION = 32;
constexpr u32 WINDOW = 16;
constexpr u32 WINDOW_FLAGS = 17;
constexpr u32 READ_PROTECTION = 512;
constexpr u32 READ_PROTECTION_FLAGS = 513;
constexpr u32 EXTRA_OPTION = 528;
constexpr u32 EXTRA_OPTION_FLAGS = 529;
constexpr u32 BTBLS = 576;
constexpr u32 BTBLS_FLAGS = 577;

// Kind selectors of the device-option operations.
constexpr u32 SELECT_WINDOW = 16;
constexpr u32 SELECT_PROTECTION = 256;

// Protection-flag bits.
constexpr u32 FLAG_E = 0x1;
constexpr u32 FLAG_W = 0x2;
constexpr u32 FLAG_ID = 0x8;
constexpr u32 FLAG_B = 0x10;
constexpr u32 FLAG_T = 0x100;
constexpr u32 FLAG_SPD = 0x10000000;
}  // namespace PYKOption

// Reads the device's security settings into an image: every kind, or one.
class Task_ReadOption_PYK : public AbstractTask {
public:
    Task_ReadOption_PYK(HexBuffer& image, bool allKinds, u32 selector) : image_(&image), all_(allKinds), selector_(selector) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _ReadOptionProtA(const FlashSession& session);
    u32 _ReadOptionProtC(const FlashSession& session);
    bool Wants(u32 selector) const { return all_ || selector_ == selector; }

    HexBuffer* image_;
    bool all_;
    u32 selector_;
};

// Writes an image's security settings to the device: every kind it holds, or one.
class Task_WriteOption_PYK : public AbstractTask {
public:
    Task_WriteOption_PYK(const HexBuffer& image, bool allKinds, u32 selector)
        : image_(&image), all_(allKinds), selector_(selector)
    {
    }
    u32 Run(const FlashSession& session) override;

    // A code-flash address in blocks of the code flash's erase unit.
    static u32 _AddrToBlockNo(const FlashSession& session, u32 address, u16* block);

private:
    u32 _WriteOptionProtA(const FlashSession& session);
    u32 _WriteOptionProtC(const FlashSession& session);
    BootPYKA::SecuritySettingProtC _GetOptionProtectFromFlags_C(const FlashSession& session, u32 flags) const;
    u32 _GetOptionFAWFromHexBuffer_C(const FlashSession& session, BootPYKA::FAWSettingProtC* record) const;
    u32 _GetOptionReadProhibitFromHexBuffer_C(const FlashSession& session,
                                              BootPYKA::ReadProtectSettingProtC* record) const;
    u32 _GetOptionExtraOptionFromHexBuffer_C(const FlashSession& session,
                                             BootPYKA::ExtraOptionSettingProtC* record) const;
    bool Wants(u32 selector) const { return all_ || selector_ == selector; }
    bool Holds(u32 type) const;

    const HexBuffer* image_;
    bool all_;
    u32 selector_;
};

// Compares the settings of an expected image with those read back.
class Task_CompareOption_PYK : public AbstractTask {
public:
    Task_CompareOption_PYK(const HexBuffer& expected, const HexBuffer& read, bool compareAll)
        : expected_(&expected), read_(&read), all_(compareAll)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* expected_;
    const HexBuffer* read_;
    bool all_;
};

// Turns serial programming off when the image asks for it; the device no
// longer answers afterwards, so this runs last.
class Task_WriteOptionIFPR_PYK : public AbstractTask {
public:
    explicit Task_WriteOptionIFPR_PYK(const HexBuffer& image) : image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _WriteIFPR(const FlashSession& session);

    const HexBuffer* image_;
};
