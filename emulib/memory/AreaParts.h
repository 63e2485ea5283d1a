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
    uint32_t units = uint32_t((uint64_t(e) - s + 1) / unit);
    uint64_t offset = 0;
    while (units > 0) {
        uint32_t n = 0, kind = 0, valid = 0;
        if (uint32_t r = ChkBlockArea(s, e, &n, &kind, access, &valid)) {
            return r;
        }
        uint32_t partLimit = 0;
        if constexpr (std::is_invocable_v<Limit, uint32_t>) {
            partLimit = limit(kind);
        } else {
            partLimit = limit;
        }
        const uint32_t partUnits = std::clamp(std::min(n, partLimit) / unit, 1u, units);
        if (valid == 1) {
            uint32_t at = s;
            uint32_t last = e;
            uint32_t moved = 0;
            if (replace && !qmx::kFirstVersion) {
                ReplaceAccAddr(&at, &last, &moved);
            }
            uint8_t order = 0;
            if (uint32_t r = GetEndianType2(s, &order)) {
                return r;
            }
            if (uint32_t r = visit(at, partUnits, kind, order, size_t(offset))) {
                return r;
            }
        }
        units -= partUnits;
        s += partUnits * unit;
        offset += uint64_t(partUnits) * unit;
    }
    return 0;
}
