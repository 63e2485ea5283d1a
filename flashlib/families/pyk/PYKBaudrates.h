#pragma once

#include <vector>

#include "api/core/QVL.h"
#include "api/core/Types.h"

inline const std::vector<u32> PYK_SERIAL_RATES = {115200};
inline const std::vector<u32> PYK_TOOL_RATES = {115200, 250000, 500000, 1000000};

// The rate record of the PYK engines: the rates in ascending order and the default.
inline void FillPYKBaudrateInfo(const std::vector<u32>& list, u32 defaultRate, tag_QVL_BaudrateInfo* info, u32* rates)
{
    *info = {};
    info->lowest = list.front();
    info->highest = list.back();
    info->count = static_cast<u32>(list.size());
    info->defaultRate = defaultRate;
    if (rates != nullptr) {
        for (size_t i = 0; i < list.size(); ++i) rates[i] = list[i];
    }
}
