#pragma once

#include <vector>

#include "api/AbstractTask.h"
#include "api/SetupTask.h"
#include "families/zant/BootZant.h"
#include "families/zant/ZantFamily.h"

class HexBuffer;

// Where the SVR parameters of a ZANT Gen2 W7KX device come from.
enum class ZantSvrMode : u8 { None = 0, FromImage = 1, Default = 2 };

// ID authentication, signature and area table of a Drov or ZANT Gen2 device,
// then the SVR set-up of the families that have one.
class Task_Connect_Zant : public SetupTask {
public:
    Task_Connect_Zant(const ZantFamily& family, ZantSvrMode svrMode, const HexBuffer* image)
        : family_(family), svrMode_(svrMode), image_(image)
    {
    }

private:
    u32 RunSetup(const FlashSession& session) override;
    u32 _Authenticate(const FlashSession& session);
    u32 _SetAreaInfoToDeviceInfo(const FlashSession& session, const std::vector<ZantAreaInfo>& records);
    u32 _SetSvr(const FlashSession& session);

    const ZantFamily& family_;
    ZantSvrMode svrMode_;
    const HexBuffer* image_;
};

// The SVR parameter blocks of mode 2, by device code (3: 32 bytes, 4: 40).
const std::vector<u8>& ZantDefaultSvrBlock(u8 deviceCode);

// The frequency command; the clocks the device set up become the session's.
class Task_SetupClock_Zant : public AbstractTask {
public:
    Task_SetupClock_Zant(u32 input, u32 cpu) : input_(input), cpu_(cpu) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 input_;
    u32 cpu_;
};

// The rate change, then the ID checks of the family's further kinds.
class Task_SetupBaudrate_Zant : public SetupTask {
public:
    Task_SetupBaudrate_Zant(const ZantFamily& family, u32 rate) : family_(family), rate_(rate) {}

    // The ID kind byte sent with a connection-data kind; false for a kind
    // the family does not check.
    static bool _GetIDInfo(const ZantFamily& family, u32 kind, u8* idKind);

private:
    u32 RunSetup(const FlashSession& session) override;

    const ZantFamily& family_;
    u32 rate_;
};

// The one boot command of these families: SWAS recovery (0x1B).
class Task_BootCommand_Zant : public AbstractTask {
public:
    explicit Task_BootCommand_Zant(u32 command) : command_(command) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 command_;
};
