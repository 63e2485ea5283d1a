#pragma once

#include "api/AbstractTask.h"

// Sets the device clocks (after the password checks of KPX devices) and
// records the clocks the device reports.
class Task_SetupClock_KilnF : public AbstractTask {
public:
    Task_SetupClock_KilnF(u32 inputClock, u32 systemClock) : inputClock_(inputClock), systemClock_(systemClock) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _CheckPasswords(const FlashSession& session);

    u32 inputClock_;
    u32 systemClock_;
};
