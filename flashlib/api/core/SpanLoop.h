#pragma once

#include <algorithm>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"

// Walks [r.start, r.end] in pieces of at most `pieceSize` bytes, the last one
// shorter where the span is not a multiple. `piece(start, count, last)`
// handles one piece; the first non-zero result ends the walk and is returned.
// A span that reaches the top of the address space ends without wrapping.
template <class Piece>
u32 ForEachSpan(const Address& r, u32 pieceSize, Piece&& piece)
{
    for (u64 at = r.start; at <= r.end;) {
        const u32 count = static_cast<u32>(std::min<u64>(pieceSize, u64{r.end} - at + 1));
        const bool last = at + count - 1 == r.end;
        const u32 result = piece(static_cast<u32>(at), count, last);
        if (result != 0) return result;
        at += count;
    }
    return 0;
}
