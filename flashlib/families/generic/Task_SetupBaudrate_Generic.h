#pragma once

#include "api/AbstractTask.h"

// Ends the setting phase of a first-generation ORV device: the new baud rate
// with the chosen clocks, the ID-code check the device may ask for, and the
// erase of every block that the device's final status may demand.
class Task_SetupBaudrate_Generic : public AbstractTask {
public:
    static constexpr u32 ID_CODE_LENGTH = 16;

    Task_SetupBaudrate_Generic(u32 baudrate, u32 inputFrequency, u8 systemRatio, u8 peripheralRatio)
        : baudrate_(baudrate), inputFrequency_(inputFrequency), systemRatio_(systemRatio),
          peripheralRatio_(peripheralRatio)
    {
    }

    u32 Run(const FlashSession& session) override;
    static u32 _EraseAllBlocks(const FlashSession& session);

    // The clock a ratio code gives from the input frequency: codes 1-127
    // multiply, 0x81-0xFF divide by 256 - code, 0 gives 0.
    static u32 RatioClock(u32 inputFrequency, u8 code);

private:
    u32 IdPhase(const FlashSession& session, u8& status) const;

    u32 baudrate_;
    u32 inputFrequency_;
    u8 systemRatio_;
    u8 peripheralRatio_;
};
