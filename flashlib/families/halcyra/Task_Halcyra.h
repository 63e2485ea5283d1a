#pragma once

#include "api/AbstractTask.h"
#include "api/SetupTask.h"
#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class HexBuffer;

// The steps of the Halcyra engine. Images must outlive the tasks that hold them.

// The connection handshake: inquiry with the ID code, signature, strings and areas.
class Task_SetupClock_Halcyra : public SetupTask {
public:
    explicit Task_SetupClock_Halcyra(bool riscv) : riscv_(riscv) {}

private:
    u32 RunSetup(const FlashSession& session) override;
    u32 _Authenticate(const FlashSession& session);
    u32 _ReadAreas(const FlashSession& session, u8 count, u32 checksumUnit);

    bool riscv_;
};

class Task_SetupBaudrate_Halcyra : public AbstractTask {
public:
    explicit Task_SetupBaudrate_Halcyra(u32 rate) : rate_(rate) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 rate_;
};

class Task_Erase_Halcyra : public AbstractRangeTask {
public:
    using AbstractRangeTask::AbstractRangeTask;
    u32 Run(const FlashSession& session) override;
};

class Task_Write_Halcyra : public AbstractRangeTask {
public:
    Task_Write_Halcyra(const AddressRange& range, const HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

// Reads the ranges back and compares them with the image.
class Task_ReadVerify_Halcyra : public AbstractRangeTask {
public:
    Task_ReadVerify_Halcyra(const AddressRange& range, const HexBuffer& image)
        : AbstractRangeTask(range), image_(&image)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
};

// Reads the ranges into the image, which must not hold data there yet.
class Task_Read_Halcyra : public AbstractRangeTask {
public:
    Task_Read_Halcyra(const AddressRange& range, HexBuffer& image) : AbstractRangeTask(range), image_(&image) {}
    u32 Run(const FlashSession& session) override;

private:
    HexBuffer* image_;
};

// The device's CRC of first..last, stored through `crc` on success.
class Task_CheckSum_Halcyra : public AbstractTask {
public:
    Task_CheckSum_Halcyra(u32 first, u32 last, u32* crc) : first_(first), last_(last), crc_(crc) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 first_;
    u32 last_;
    u32* crc_;
};
