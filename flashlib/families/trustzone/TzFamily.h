#pragma once

#include "api/core/Types.h"
#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/BootORVPZ.h"
#include "families/trustzone/UtilityLYX.h"
#include "families/trustzone/UtilityLYX_B.h"
#include "families/trustzone/UtilityORVPZ.h"

// What sets the three families apart in the memory, state and user-key
// tasks, which are written once for all of them.
enum class TzEraseStep : u8 {
    WHOLE_PIECE,  // one command per piece; external memory in fixed steps
    ERASE_UNIT,   // one command per erase unit of the area
    NONE          // the family has no erase command
};

struct TzFamilyLYXTZ {
    using Boot = BootLYXTZ;
    using Utility = UtilityLYX;
    static constexpr TzEraseStep ERASE = TzEraseStep::WHOLE_PIECE;
    static constexpr u32 WRITE_TIMEOUT_MS = 60000;  // 0: the link's own
    static constexpr bool BAUDRATE_COMMAND_ON_TYPE_1 = true;
    // External flash needs the boot program before range tasks and again after a rate switch.
    static constexpr bool EXTERNAL_MEMORY_BOOT = true;
};

struct TzFamilyLYXTZ_B {
    using Boot = BootLYXTZ_B;
    using Utility = UtilityLYX_B;
    static constexpr TzEraseStep ERASE = TzEraseStep::ERASE_UNIT;
    static constexpr u32 WRITE_TIMEOUT_MS = 0;
    static constexpr bool BAUDRATE_COMMAND_ON_TYPE_1 = false;
    static constexpr bool EXTERNAL_MEMORY_BOOT = false;
};

struct TzFamilyORVPZ {
    using Boot = BootORVPZ;
    using Utility = UtilityORVPZ;
    static constexpr TzEraseStep ERASE = TzEraseStep::NONE;
    static constexpr u32 WRITE_TIMEOUT_MS = 0;
    static constexpr bool BAUDRATE_COMMAND_ON_TYPE_1 = true;
    static constexpr bool EXTERNAL_MEMORY_BOOT = false;
};
