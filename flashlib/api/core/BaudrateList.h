#pragma once

#include <vector>

#include "api/core/Types.h"

// Candidate communication speeds of the protocol engines.
std::vector<u32> GetCOMBaudrateList(bool extended);
std::vector<u32> GetSWDBaudrateList(u32 tool);
u32 GetMaxBaudrate(const std::vector<u32>& list);
u32 GetMinBaudrate(const std::vector<u32>& list);
// A limit of 0 means no limit; without the top-rate flag the highest rate of
// a longer list is never the default.
u32 GetDefaultBaudrate(const std::vector<u32>& list, u32 limit, bool topRate);
