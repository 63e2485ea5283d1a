#pragma once

#include <map>
#include <string>

#include "api/core/Types.h"

namespace sim {

// A simulator's flash over [start, end], unprogrammed bytes as 0xFF.
inline std::string FlashBytes(const std::map<u32, u8>& memory, u32 start, u32 end)
{
    std::string bytes;
    for (u64 a = start; a <= end; ++a) {
        auto it = memory.find(static_cast<u32>(a));
        bytes += static_cast<char>(it == memory.end() ? 0xFF : it->second);
    }
    return bytes;
}

}  // namespace sim
