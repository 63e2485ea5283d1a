#pragma once

#include <cstdint>

#include "mcu/McuRecords.h"
#include "memory/Download.h"

// What flash-override ranges leave for a download to clear: per mat every
// block that no range covers whole, all blocks of a mat no range lies in,
// and the user-boot mat in user-boot mode unless a range names it.
namespace firstgen {

struct FovrTables {
    UserFclrTable user;
    DataFclrTable data;
    uint32_t userBoot = 0;
};

// 0 with the tables filled, or the argument code for ranges that overlap,
// pass the address limit, leave block boundaries or the tables' room.
uint32_t PlanFovr(const QMXORV_FOVR_DATA& ranges, const mcu::AreaRecord& area, uint32_t addressLimit,
                  uint32_t processorMode, FovrTables* tables);

}  // namespace firstgen
