#pragma once

#include <vector>

#include "api/AbstractTask.h"
#include "families/kilnf/BootKilnF.h"

// The baud-rate set-up of KilnF2 devices, which describe their memory areas
// one record at a time.
class Task_SetupBaudrate_KilnF2 : public AbstractTask {
public:
    static constexpr u32 MAX_AREAS = 64;

    explicit Task_SetupBaudrate_KilnF2(u32 baudrate) : baudrate_(baudrate) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _SetAreaInfoToDeviceInfo(const FlashSession& session, const std::vector<BootKilnF::AreaInfo>& records,
                                 u32 count);

    u32 baudrate_;
};
