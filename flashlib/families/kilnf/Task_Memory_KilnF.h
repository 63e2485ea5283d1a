#pragma once

#include <vector>

#include "api/AbstractTask.h"
#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class HexBuffer;
class MemoryInfo;
class DeviceInfo;

// The memory steps of devices with KilnF flash. Every range given to them
// lies inside one memory area; configuration-area ranges are rebuilt from or
// sent as the device's individual settings.

class Task_BlankCheck_KilnF : public AbstractRangeTask {
public:
    using AbstractRangeTask::AbstractRangeTask;
    u32 Run(const FlashSession& session) override;
};

class Task_Erase_KilnF : public AbstractRangeTask {
public:
    using AbstractRangeTask::AbstractRangeTask;
    u32 Run(const FlashSession& session) override;

private:
    // Blocks of one erase unit in a row: one starts at `first`, each next one
    // `unit` higher, the last at `last`.
    struct BlockRun {
        u32 first;
        u32 last;
        u32 unit;
    };
    // Cuts start..end into the blocks that are erased: from the start, each
    // block spans the erase unit of the area its address resolves to and the
    // next begins after it. False, with nothing cut, when an address of the
    // cut has no erase unit; what this passes is exactly what is erased.
    static bool _GetEraseAddress(const MemoryInfo& memory, u32 start, u32 end, std::vector<BlockRun>& blocks);
    u32 _EraseRangeArea(const FlashSession& session, u32 areaType);
    u32 _EraseAddress(const FlashSession& session, u32 start, u32 end);
    static bool _IsValidAreaErase(const DeviceInfo& device, u32 areaType, u32 start, u32 end);
};

// The image must outlive the task.
class Task_Write_KilnF : public AbstractRangeTask {
public:
    Task_Write_KilnF(const AddressRange& range, const HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _WriteConfig_KilnF(const FlashSession& session, u32 start, u32 end);
    u32 _WriteConfig_KilnF2(const FlashSession& session, u32 start, u32 end);

    const HexBuffer* image_;
};

// The device compares what it is sent with its memory.
class Task_Verify_KilnF : public AbstractRangeTask {
public:
    Task_Verify_KilnF(const AddressRange& range, const HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

// Read option 0x100: blank parts are not read and stay absent from the image.
class Task_Read_KilnF : public AbstractRangeTask {
public:
    static constexpr u32 READ_SKIP_BLANK = 0x100;

    Task_Read_KilnF(const AddressRange& range, HexBuffer& image, u32 flags)
        : AbstractRangeTask(range), image_(&image), flags_(flags)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 _PartialRead(const FlashSession& session, u32 start, u32 end, u32 unit);
    u32 _ReadConfig_KilnF(const FlashSession& session, u32 start, u32 end);
    u32 _ReadConfig_KilnF2(const FlashSession& session, u32 start, u32 end);

    HexBuffer* image_;
    u32 flags_;
};

// The host reads back and compares; `idFromImage` makes the configuration
// read-back take the ID code from the image instead of the device.
class Task_ReadVerify_KilnF : public AbstractRangeTask {
public:
    Task_ReadVerify_KilnF(const AddressRange& range, const HexBuffer& image, bool idFromImage)
        : AbstractRangeTask(range), image_(&image), idFromImage_(idFromImage)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
    bool idFromImage_;
};

// Kind 2: the device's CRC-32 of [start, end]; other kinds: the device's
// additive sum of the area type.
class Task_CheckSum_KilnF : public AbstractTask {
public:
    static constexpr u32 KIND_RANGE_CRC = 2;

    Task_CheckSum_KilnF(u32 kind, u32 areaType, u32 start, u32 end, u32* result)
        : kind_(kind), areaType_(areaType), start_(start), end_(end), result_(result)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 kind_;
    u32 areaType_;
    u32 start_;
    u32 end_;
    u32* result_;
};

class Task_ClearConfig_KilnF : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};

// The selector of an area type in the checksum and area-erase commands; false
// for a type that has none.
bool KilnFAreaSelector(u32 areaType, u8& selector);
