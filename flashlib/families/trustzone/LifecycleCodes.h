#pragma once

#include "api/core/Types.h"

// The library's numbers for the lifecycle state and the protection and
// authentication levels of trust-zone and protect-zone devices, and the
// codes of the variant-B devices, which use codes of their own.
enum DLMState : u8 {
    DLM_BLANK = 0,
    DLM_CM = 1,
    DLM_SSD = 2,
    DLM_NSECSD = 3,
    DLM_DPL = 4,
    DLM_LCK_DBG = 5,
    DLM_LCK_BOOT = 6,
    DLM_RMA_REQ = 7,
    DLM_RMA_ACK = 8,
    DLM_RMA_RET = 9,
    DLM_OEM_PL2 = 18,
    DLM_OEM_PL1 = 19,
    DLM_OEM_PL0 = 20
};

// Protection and authentication levels share one numbering.
enum SecurityLevel : u8 { LEVEL_2 = 2, LEVEL_1 = 3, LEVEL_0 = 4 };

namespace LifecycleCode {

// Variant B codes; numbers without a code of their own pass unchanged.
u8 StateToDeviceB(u8 state);
u8 StateFromDeviceB(u8 code);
u8 LevelToDeviceB(u8 level);
u8 LevelFromDeviceB(u8 code);

// A variant-B device takes the byte of LCK_DBG as LCK_BOOT, a stricter and
// irreversible state, so the library never sends it.
constexpr bool IsRefusedTargetB(u8 state) { return state == DLM_LCK_DBG; }

// DPL told apart by the protection level; other states stay as they are.
u8 ResolveDPL(u8 state, u8 protectionLevel);

}  // namespace LifecycleCode
