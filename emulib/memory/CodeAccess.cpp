#include "memory/CodeAccess.h"

#include <algorithm>
#include <vector>

#include "link/ProtCommon.h"
#include "mcu/McuResult.h"
#include "memory/MemArea.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"

namespace {

// The instruction byte at a lies at this memory address.
uint32_t MemoryAddress(uint32_t a)
{
    uint8_t order = 0;
    GetEndianType2(a, &order);
    uint32_t m = a;
    OffsetCWriteAddr(order, a, &m);
    return m;
}

}  // namespace

uint32_t DO_CDUMP(uint32_t start, uint32_t end, uint8_t* buffer)
{
    // The whole 4-byte units are read, in memory order, by the code path.
    const uint32_t first = start & ~3u;
    const uint32_t last = end | 3u;
    std::vector<uint8_t> memory;
    try {
        memory.assign(size_t(last) - first + 1, 0);
    } catch (const std::bad_alloc&) {
        return qmx::kErrNoMemory;
    }
    const uint32_t r = RunOperation([&]() -> uint32_t {
        if (uint32_t e = EngineRead(first, last, 0, memory.data(), true)) {
            return e;
        }
        return 0;
    });
    if (r != 0) {
        return r;
    }
    for (uint64_t a = start; a <= end; ++a) {
        buffer[a - start] = memory[MemoryAddress(uint32_t(a)) - first];
    }
    return 0;
}

uint32_t DO_CWRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, const uint8_t* data,
                   QMX_VERIFYERR_DATA* record)
{
    // Each instruction byte goes to its memory address; runs of adjoining
    // memory addresses go out as one byte write. The caller's data stay as
    // they are.
    uint64_t a = start;
    while (a <= end) {
        std::vector<uint8_t> run;
        const uint32_t m0 = MemoryAddress(uint32_t(a));
        uint32_t low = m0;
        uint64_t b = a;
        // A mirrored unit runs downward in memory, a plain one upward.
        for (; b <= end && (b == a || (b & 3) != 0); ++b) {
            const uint32_t m = MemoryAddress(uint32_t(b));
            if (b != a && m != low - 1 && m != m0 + uint32_t(b - a)) {
                break;
            }
            low = std::min(low, m);
            run.push_back(data[b - start]);
        }
        if (low != m0) {
            std::reverse(run.begin(), run.end());
        }
        if (uint32_t r = DO_WRITE(low, uint32_t(low + run.size() - 1), verify, 0, run.data(), record)) {
            return r;
        }
        a = b;
    }
    return 0;
}
