#pragma once

#include "api/AbstractTask.h"
#include "api/core/AddressRange.h"

class HexBuffer;

// Connects to the device that the generic connect found: ID authentication,
// debug access to the system registers, device information and memory map.
class Task_Connect_SWD_A : public AbstractTask {
public:
    static constexpr u32 ERASE_ALL_TIMEOUT_MS = 120000;

    u32 Run(const FlashSession& session) override;

private:
    u32 _AuthenticateOcdID(const FlashSession& session);
    u32 _EraseIDCodeZuTaPOK(const FlashSession& session, const u32 words[4]);
    u32 _SetDeviceInfo(const FlashSession& session, u32 deviceCode);

    u32 eraseAllTimeoutMs_ = ERASE_ALL_TIMEOUT_MS;
};

// Closes the system registers, holds the target in reset and powers the
// debug port down.
class Task_Disconnect_SWD_A : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};

// Erase, write, read and verify; the plain ones through the flash library,
// the External ones through the external-memory loader.
class Task_Erase_SWD_A : public AbstractTask {
public:
    explicit Task_Erase_SWD_A(const AddressRange& range, bool external = false) : range_(range), external_(external) {}
    u32 Run(const FlashSession& session) override;

private:
    AddressRange range_;
    bool external_;
};

class Task_EraseExternal_SWD_A : public Task_Erase_SWD_A {
public:
    explicit Task_EraseExternal_SWD_A(const AddressRange& range) : Task_Erase_SWD_A(range, true) {}
};

class Task_Write_SWD_A : public AbstractRangeTask {
public:
    Task_Write_SWD_A(const AddressRange& range, const HexBuffer& image, bool external = false)
        : AbstractRangeTask(range), image_(&image), external_(external)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
    bool external_;
};

class Task_WriteExternal_SWD_A : public Task_Write_SWD_A {
public:
    Task_WriteExternal_SWD_A(const AddressRange& range, const HexBuffer& image) : Task_Write_SWD_A(range, image, true) {}
};

// Reads into an image, or compares with one (verify).
class Task_Read_SWD_A : public AbstractTask {
public:
    Task_Read_SWD_A(const AddressRange& range, HexBuffer* target, const HexBuffer* reference, bool external)
        : range_(range), target_(target), reference_(reference), external_(external)
    {
    }
    Task_Read_SWD_A(const AddressRange& range, HexBuffer& image) : Task_Read_SWD_A(range, &image, nullptr, false) {}
    u32 Run(const FlashSession& session) override;

private:
    AddressRange range_;
    HexBuffer* target_;
    const HexBuffer* reference_;
    bool external_;
};

class Task_ReadExternal_SWD_A : public Task_Read_SWD_A {
public:
    Task_ReadExternal_SWD_A(const AddressRange& range, HexBuffer& image) : Task_Read_SWD_A(range, &image, nullptr, true) {}
};

class Task_ReadVerify_SWD_A : public Task_Read_SWD_A {
public:
    Task_ReadVerify_SWD_A(const AddressRange& range, const HexBuffer& image)
        : Task_Read_SWD_A(range, nullptr, &image, false)
    {
    }
};

class Task_ReadVerifyExternal_SWD_A : public Task_Read_SWD_A {
public:
    Task_ReadVerifyExternal_SWD_A(const AddressRange& range, const HexBuffer& image)
        : Task_Read_SWD_A(range, nullptr, &image, true)
    {
    }
};
