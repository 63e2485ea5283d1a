#pragma once

#include <type_traits>

#include "api/AbstractTask.h"
#include "api/core/AddressRange.h"
#include "api/core/Types.h"
#include "families/trustzone/TzFamily.h"

class HexBuffer;

// The memory steps of the trust-zone and protect-zone families, written once
// for the three of them. Every piece of a range lies inside one memory area;
// the image is borrowed and must outlive the task.

template <class F>
class TzTask_Erase : public AbstractRangeTask {
public:
    static constexpr u32 EXTERNAL_STEP = 0x40000;
    using AbstractRangeTask::AbstractRangeTask;
    u32 Run(const FlashSession& session) override;
};

template <class F>
class TzTask_Write : public AbstractRangeTask {
public:
    TzTask_Write(const AddressRange& range, const HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

// Reads the range back and stores it into the image, or compares it with the image.
template <class F, bool VERIFY>
class TzTask_ReadBack : public AbstractRangeTask {
public:
    using Image = std::conditional_t<VERIFY, const HexBuffer, HexBuffer>;
    TzTask_ReadBack(const AddressRange& range, Image& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _Block(u32 address, u32 count, const u8* bytes);

    Image* image_;
};

// The device's CRC-32 of each piece into the description's checksum results.
template <class F>
class TzTask_CheckSum : public AbstractRangeTask {
public:
    using AbstractRangeTask::AbstractRangeTask;
    u32 Run(const FlashSession& session) override;
};

template <class F>
class TzTask_SetupBaudrate : public AbstractTask {
public:
    explicit TzTask_SetupBaudrate(u32 rate) : rate_(rate) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 rate_;
};

// Takes the device's areas back to the erased state and its lifecycle state
// to the family's initial one.
template <class F>
class TzTask_Initialize : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};

using Task_Erase_LYXTZ = TzTask_Erase<TzFamilyLYXTZ>;
using Task_Erase_LYXTZ_B = TzTask_Erase<TzFamilyLYXTZ_B>;
using Task_Write_LYXTZ = TzTask_Write<TzFamilyLYXTZ>;
using Task_Write_LYXTZ_B = TzTask_Write<TzFamilyLYXTZ_B>;
using Task_Write_ORVPZ = TzTask_Write<TzFamilyORVPZ>;
using Task_Read_LYXTZ = TzTask_ReadBack<TzFamilyLYXTZ, false>;
using Task_Read_LYXTZ_B = TzTask_ReadBack<TzFamilyLYXTZ_B, false>;
using Task_Read_ORVPZ = TzTask_ReadBack<TzFamilyORVPZ, false>;
using Task_ReadVerify_LYXTZ = TzTask_ReadBack<TzFamilyLYXTZ, true>;
using Task_ReadVerify_LYXTZ_B = TzTask_ReadBack<TzFamilyLYXTZ_B, true>;
using Task_ReadVerify_ORVPZ = TzTask_ReadBack<TzFamilyORVPZ, true>;
using Task_CheckSum_LYXTZ = TzTask_CheckSum<TzFamilyLYXTZ>;
using Task_CheckSum_LYXTZ_B = TzTask_CheckSum<TzFamilyLYXTZ_B>;
using Task_CheckSum_ORVPZ = TzTask_CheckSum<TzFamilyORVPZ>;
using Task_SetupBaudrate_LYXTZ = TzTask_SetupBaudrate<TzFamilyLYXTZ>;
using Task_SetupBaudrate_LYXTZ_B = TzTask_SetupBaudrate<TzFamilyLYXTZ_B>;
using Task_SetupBaudrate_ORVPZ = TzTask_SetupBaudrate<TzFamilyORVPZ>;
using Task_Initialize_LYXTZ = TzTask_Initialize<TzFamilyLYXTZ>;
using Task_Initialize_LYXTZ_B = TzTask_Initialize<TzFamilyLYXTZ_B>;
using Task_Initialize_ORVPZ = TzTask_Initialize<TzFamilyORVPZ>;

// Variant B: the disconnect sends nothing.
class Task_Disconnect_LYXTZ_B : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};

// Variant B: the boot image the caller loaded for the session goes to the
// device's boot ROM.
class Task_DownloadUserImage_LYXTZ_B : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};
