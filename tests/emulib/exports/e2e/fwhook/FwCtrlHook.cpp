#include <algorithm>
#include <cstdint>

#include "mcu/McuRecords.h"

// A test build of the library only: lets the host choose the firmware
// control record, so that the paths of MCU classes this emulator's own
// record never selects can be driven through the exported functions.
extern "C" __attribute__((visibility("default"))) void QmxTestOverrideFwCtrl(const uint32_t* record)
{
    static mcu::FwCtrlRecord held{};
    if (record == nullptr) {
        OverrideFwCtrlData(nullptr);
        return;
    }
    std::copy(record, record + held.size(), held.begin());
    OverrideFwCtrlData(&held);
}
