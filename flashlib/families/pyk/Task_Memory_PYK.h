#pragma once

#include "api/AbstractTask.h"

class HexBuffer;

// Erases the blocks of the ranges, area by area; with the release flag it
// then clears the device's security settings.
class Task_Erase_PYK : public AbstractRangeTask {
public:
    Task_Erase_PYK(const AddressRange& range, bool releaseSecurity) : AbstractRangeTask(range), release_(releaseSecurity) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _EraseRangeArea(const FlashSession& session, u32 areaType);

    bool release_;
};

// Writes the image over the ranges in 256-byte blocks, with the
// secure-loader passwords where the device takes them.
class Task_Write_PYK : public AbstractRangeTask {
public:
    Task_Write_PYK(const AddressRange& range, const HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

// Lets the device compare its flash with the image, block by block.
class Task_Verify_PYK : public AbstractRangeTask {
public:
    Task_Verify_PYK(const AddressRange& range, const HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

// Asks the device whether each range is blank; a range that is not ends the
// task with the device's blank error.
class Task_BlankCheck_PYK : public AbstractRangeTask {
public:
    Task_BlankCheck_PYK(const AddressRange& range, bool wholeDevice) : AbstractRangeTask(range), whole_(wholeDevice) {}
    u32 Run(const FlashSession& session) override;

private:
    bool whole_;
};

// The device's 16-bit subtractive sum of a range, or its additive form.
class Task_CheckSum_PYK : public AbstractTask {
public:
    Task_CheckSum_PYK(u32 start, u32 end, bool additive, u16* sum) : start_(start), end_(end), additive_(additive), sum_(sum) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 start_;
    u32 end_;
    bool additive_;
    u16* sum_;
};

// The low-power device's CRC-16 of one whole area.
class Task_ChipCRC_PYKLP : public AbstractTask {
public:
    Task_ChipCRC_PYKLP(u32 start, u32 end, u16* crc) : start_(start), end_(end), crc_(crc) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 start_;
    u32 end_;
    u16* crc_;
};

// Erases and programs whole areas of a low-power device in one pass.
class Task_ChipEP_PYKLP : public AbstractRangeTask {
public:
    Task_ChipEP_PYKLP(const AddressRange& range, const HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};
