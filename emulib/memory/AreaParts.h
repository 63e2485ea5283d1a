#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/Variant.h"
#include "memory/MemArea.h"

// What a walk does with the bytes of a part that make no whole unit: by
// default nothing (see ForEachPart).
struct NoPartRest {};

// Walks start .. end area by area in whole units, at most `limit(kind)`
// bytes a part. For every accessible part `visit(address, units, kind,
// order, offset)` is called: the address after any replacement (`replace`;
// the first version maps no addresses), the part's units, kind and byte
// order, and its byte offset into the range. Parts that are not accessible
// are skipped.
// Without `rest` the units are counted over the whole range: a part shorter
// than a unit still takes one, running on into what follows it, and the
// bytes after the range's last whole unit are not visited. With `rest` every
// part keeps to its own bytes: its whole units go to `visit`, and the bytes
// after them, fewer than a unit (all of a part shorter than one), to
// `rest(address, bytes, offset)`, the address as it lies in the range and
// the offset into its part (the bytes of its whole units).
template <class Limit, class Visit, class Rest = NoPartRest>
uint32_t ForEachPart(uint32_t s, uint32_t e, uint32_t access, uint32_t unit, Limit&& limit, bool replace,
                     Visit&& visit, Rest&& rest = Rest{})
{
    constexpr bool keepToParts = !std::is_same_v<std::decay_t<Rest>, NoPartRest>;
    // Counted in 64 bits: the whole address space is 2^32 units of a byte.
    uint64_t units = (uint64_t(e) - s + 1) / unit;
    uint64_t at = s;
    while (keepToParts ? at <= e : units > 0) {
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
        uint64_t partUnits = 0, restBytes = 0;
        if constexpr (keepToParts) {
            const uint64_t bytes = std::min({n, partLimit, uint64_t(e) - at + 1});
            partUnits = bytes / unit;
            restBytes = bytes % unit;
        } else {
            partUnits = std::clamp<uint64_t>(std::min(n, partLimit) / unit, 1, units);
        }
        if (valid == 1 && partUnits > 0) {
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
        const uint64_t whole = partUnits * unit;
        if constexpr (keepToParts) {
            if (valid == 1 && restBytes > 0) {
                if (uint32_t r = rest(uint32_t(at + whole), uint32_t(restBytes), size_t(whole))) {
                    return r;
                }
            }
        } else {
            units -= partUnits;
        }
        at += whole + restBytes;
    }
    return 0;
}
