#pragma once

#include "api/AbstractTask.h"
#include "families/zant/ZantFamily.h"

class HexBuffer;

// Memory tasks of the Drov and ZANT Gen2 families: each walks its ranges in
// the order given, reports the area, address and progress of every piece,
// and ends with the first failure.

class Task_Erase_Zant : public AbstractRangeTask {
public:
    explicit Task_Erase_Zant(const AddressRange& ranges) : AbstractRangeTask(ranges) {}
    u32 Run(const FlashSession& session) override;
};

class Task_Write_Zant : public AbstractRangeTask {
public:
    Task_Write_Zant(const AddressRange& ranges, const HexBuffer& image) : AbstractRangeTask(ranges), image_(image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer& image_;
};

// Reads into the image; option bit 8 picks the read command 0x14 over 0x15.
class Task_Read_Zant : public AbstractRangeTask {
public:
    Task_Read_Zant(const ZantFamily& family, const AddressRange& ranges, HexBuffer& image, u32 options)
        : AbstractRangeTask(ranges), family_(family), image_(image), options_(options)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const ZantFamily& family_;
    HexBuffer& image_;
    u32 options_;
};

// Reads back with command 0x14 and compares with the image.
class Task_ReadVerify_Zant : public AbstractRangeTask {
public:
    Task_ReadVerify_Zant(const ZantFamily& family, const AddressRange& ranges, const HexBuffer& image)
        : AbstractRangeTask(ranges), family_(family), image_(image)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const ZantFamily& family_;
    const HexBuffer& image_;
};

// The device's CRC of one range.
class Task_CheckSum_Zant : public AbstractTask {
public:
    Task_CheckSum_Zant(u32 start, u32 end, u32* crc) : start_(start), end_(end), crc_(crc) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 start_;
    u32 end_;
    u32* crc_;
};
