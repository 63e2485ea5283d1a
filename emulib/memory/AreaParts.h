#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/Variant.h"
#include "memory/MemArea.h"

// Walks start .. end area by area in whole units, at most `limit(kind)`
// bytes a part. For every accessible part `visit(address, units, kind,
// order, offset)` is called: the address after any replacement (`replace`;
// the first version maps no addresses), the part's units, kind and byte
// order, and its byte offset into the range. Parts that are not accessible
// are skipped.
template <class Limit, class Visit>
uint32_t ForEachPart(uint32_t s, uint32_t e, uint32_t access, uint32_t unit, Limit&& limit, bool replace,
                     Visit&& visit)
{
    // Counted in 64 bits: the whole address space is 2^32 units of a byte.
    uint64_t units = (uint64_t(e) - s + 1) / unit;
    uint64_t at = s;
    while (units > 0) {
        uint64_t n = 0;
        uint32_t kind = 0, valid = 0;
        if (uint32_t r = ChkBlockArea(uint32_t(at), e, &n, &kind, access, &valid)) {
            return r;
        }
        uint64_t partLimit = 0;
        if constexpr (std::is_invocable_v<Limit, uint32_t>) {
            partLimit = limit(kind);
        } else {
            partLimit = limit;
        }
        const uint64_t partUnits = std::clamp<uint64_t>(std::min(n, partLimit) / unit, 1, units);
        if (valid == 1) {
            uint32_t first = uint32_t(at);
            uint32_t last = e;
            uint32_t moved = 0;
            if (replace && !qmx::kFirstVersion) {
                ReplaceAccAddr(&first, &last, &moved);
            }
            uint8_t order = 0;
            if (uint32_t r = GetEndianType2(uint32_t(at), &order)) {
                return r;
            }
            if (uint32_t r = visit(first, uint32_t(partUnits), kind, order, size_t(at - s))) {
                return r;
            }
        }
        units -= partUnits;
        at += partUnits * unit;
    }
    return 0;
}
