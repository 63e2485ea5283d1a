#pragma once

#include "api/AbstractTask.h"
#include "families/trustzone/TzConnectSupport.h"

// Connects to a variant-B LYX trust-zone device. A device that does not
// answer runs its boot ROM and first receives the provisioning software.
class Task_Connect_LYXTZ_B : public AbstractTask {
public:
    Task_Connect_LYXTZ_B(u32 baudrate, TzConnect::LevelRaise raise) : baudrate_(baudrate), raise_(raise) {}
    u32 Run(const FlashSession& session) override;

    static constexpr u32 DOWNLOAD_RATE = 115200;
    static constexpr u32 SETTLING_RATE = 9600;

private:
    u32 RunInternal(const FlashSession& session);

    u32 baudrate_;
    TzConnect::LevelRaise raise_;
};
