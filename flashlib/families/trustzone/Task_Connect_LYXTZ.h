#pragma once

#include <vector>

#include "api/SetupTask.h"
#include "families/trustzone/TrustZoneCommandSet.h"
#include "families/trustzone/TzConnectSupport.h"

// Connects to a variant-A LYX trust-zone device: identifies it from its
// signature, describes its memory, reads boundaries and the authentication
// level (raising it when asked), and unlocks ID-protected devices.
class Task_Connect_LYXTZ : public SetupTask {
public:
    explicit Task_Connect_LYXTZ(TzConnect::LevelRaise raise) : raise_(raise) {}

    static u32 _SetAreaInfoToDeviceInfo(const FlashSession& session, const std::vector<TzAreaInfo>& areas);

private:
    u32 RunSetup(const FlashSession& session) override;
    static u32 UnlockWithIdCode(const FlashSession& session);

    TzConnect::LevelRaise raise_;
};
