#pragma once

#include "api/AbstractTask.h"

class HexBuffer;

// Option settings of the generic boot protocol's devices: the access window
// and its protect flag, the lock bits of the erase blocks and the bank-swap
// state, carried as typed options of an image buffer.

namespace GenericOption {
constexpr u32 ACCESS_WINDOW = 16;        // start, end (inclusive), u32 each
constexpr u32 ACCESS_WINDOW_FLAGS = 17;  // bit 0: the window is protected
constexpr u32 LOCKBITS = 80;             // locked erase blocks as sorted, merged {start, end} pairs
constexpr u32 BANK_SWAP = 608;           // the bank-swap state byte
}  // namespace GenericOption

// Whether the memory area holding the address carries lock bits.
bool IsSupportAddrLockbit(const FlashSession& session, u32 address);
bool IsSupportAreaLockbit(const FlashSession& session, u32 areaType);

class Task_ReadOption_Generic : public AbstractTask {
public:
    Task_ReadOption_Generic(HexBuffer& image, bool allTypes, u32 optionType)
        : image_(image), allTypes_(allTypes), optionType_(optionType)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 _GetAccessWindow(const FlashSession& session);
    u32 _GetLockbitStatus(const FlashSession& session);
    u32 _GetBankSwap(const FlashSession& session);

    HexBuffer& image_;
    bool allTypes_;
    u32 optionType_;
};

class Task_WriteOption_Generic : public AbstractTask {
public:
    Task_WriteOption_Generic(const HexBuffer& image, bool allTypes, u32 optionType, bool force)
        : image_(image), allTypes_(allTypes), optionType_(optionType), force_(force)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 _SetAccessWindow(const FlashSession& session);
    u32 _SetLockBit(const FlashSession& session);
    u32 _SetBankSwap(const FlashSession& session);

    const HexBuffer& image_;
    bool allTypes_;
    u32 optionType_;
    bool force_;  // carried for the engines; writing does not depend on it
};

class Task_CompareOption_Generic : public AbstractTask {
public:
    Task_CompareOption_Generic(const HexBuffer& expected, const HexBuffer& readBack, bool force)
        : expected_(expected), readBack_(readBack), force_(force)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer& expected_;
    const HexBuffer& readBack_;
    bool force_;
};
