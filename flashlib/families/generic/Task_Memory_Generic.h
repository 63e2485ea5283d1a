#pragma once

#include "api/AbstractTask.h"

class HexBuffer;

// The memory operations of the first-generation ORV devices over the generic
// boot protocol. Each task reports its operation to the caller and works on
// the memory description that the connect built.

class Task_Erase_Generic : public AbstractRangeTask {
public:
    explicit Task_Erase_Generic(const AddressRange& ranges) : AbstractRangeTask(ranges) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 EraseRanges(const FlashSession& session);
};

class Task_Write_Generic : public AbstractRangeTask {
public:
    Task_Write_Generic(const AddressRange& ranges, const HexBuffer& image) : AbstractRangeTask(ranges), image_(image)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 _WriteProcess(const FlashSession& session, bool userBootPass);
    const HexBuffer& image_;
};

class Task_Read_Generic : public AbstractRangeTask {
public:
    static constexpr u32 OPTION_SKIP_BLANK = 0x100;
    Task_Read_Generic(const AddressRange& ranges, HexBuffer& image, u32 options)
        : AbstractRangeTask(ranges), image_(image), options_(options)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 ReadRanges(const FlashSession& session);
    HexBuffer& image_;
    u32 options_;
};

class Task_ReadVerify_Generic : public AbstractRangeTask {
public:
    Task_ReadVerify_Generic(const AddressRange& ranges, const HexBuffer& image)
        : AbstractRangeTask(ranges), image_(image)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 VerifyRanges(const FlashSession& session);
    const HexBuffer& image_;
};

class Task_BlankCheck_Generic : public AbstractTask {
public:
    explicit Task_BlankCheck_Generic(u32 areaType) : areaType_(areaType) {}
    // Success when the area is blank, 0xE100000F when it holds data.
    u32 Run(const FlashSession& session) override;

private:
    u32 areaType_;
};

class Task_CheckSum_Generic : public AbstractTask {
public:
    Task_CheckSum_Generic(u32 areaType, u32* sum) : areaType_(areaType), sum_(sum) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 areaType_;
    u32* sum_;
};
