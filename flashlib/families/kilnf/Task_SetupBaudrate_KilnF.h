#pragma once

#include "api/AbstractTask.h"
#include "families/kilnf/BootKilnF.h"

// Switches the baud rate, authenticates the ID code when the device asks for
// it, and builds the memory areas from the device signature.
class Task_SetupBaudrate_KilnF : public AbstractTask {
public:
    explicit Task_SetupBaudrate_KilnF(u32 baudrate) : baudrate_(baudrate) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _SetSignatureToDeviceInfo(const FlashSession& session, const BootKilnF::Signature& signature);

    u32 baudrate_;
};
