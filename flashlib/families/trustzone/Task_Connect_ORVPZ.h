#pragma once

#include <vector>

#include "api/SetupTask.h"
#include "families/trustzone/TrustZoneCommandSet.h"
#include "families/trustzone/TzConnectSupport.h"

// Connects to an ORV protect-zone device: identifies and describes it, tells
// it the byte order the caller chose, reads boundaries and the
// authentication level (raising it when asked).
class Task_Connect_ORVPZ : public SetupTask {
public:
    Task_Connect_ORVPZ(TzConnect::LevelRaise raise, u32 connectFlags) : raise_(raise), connectFlags_(connectFlags) {}

    static u32 _SetAreaInfoToDeviceInfo(const FlashSession& session, const std::vector<TzAreaInfo>& areas);

private:
    u32 RunSetup(const FlashSession& session) override;

    TzConnect::LevelRaise raise_;
    u32 connectFlags_;
};
