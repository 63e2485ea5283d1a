#pragma once

#include <algorithm>
#include <cstdint>

#include "mcu/BreakTable.h"
#include "memory/MemArea.h"

// Calls visit(entry, offset) for every break point whose break instruction
// is in memory (state 3) at a byte of from .. from + length - 1: entry is
// its index in the break-point table, offset the byte's offset from `from`.
// In a big-endian area a code address lies mirrored in its 4-byte unit. The
// first failure of a visit ends the walk.
template <class Visit>
uint32_t ForEachBreakInMemory(uint32_t from, uint64_t length, uint8_t order, Visit&& visit)
{
    const QMX_PB_DATA& table = GetPbData();
    for (uint32_t i = 0; i < std::min(table.count, pb::kMaxPoints); ++i) {
        if (table.state[i] != pb::kInMemory) {
            continue;
        }
        // Mirroring is its own inverse: the memory byte of the code address.
        uint32_t j = table.address[i];
        OffsetCWriteAddr(order, table.address[i], &j);
        if (j >= from && uint64_t(j) < uint64_t(from) + length) {
            if (uint32_t r = visit(i, j - from)) {
                return r;
            }
        }
    }
    return 0;
}
