// Feeds fuzzed bytes as a class-2 MCU's small trace buffer: a flags byte
// (bit 0 wrapped, bit 1 the 128-word buffer, bits 2-3 the entry-size code,
// bits 4-5 the cycle maximum's code), the buffer pointer's low 16 bits, then
// the buffer's words. The count ends and every counted cycle decodes, also
// one beyond the copy, without reading outside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firstgen/trace/TrcCls2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static constexpr uint32_t kMax[4] = {64, 0, 32, 64};
    const uint8_t flags = data[0];
    const uint32_t w2 = uint32_t((flags >> 2) & 3) << 26;
    const uint32_t max = kMax[(flags >> 4) & 3];
    const uint32_t pointer = 0x85000 + uint32_t(data[1] << 8 | data[2]) - 0x8000;
    data += 3;
    size -= 3;
    std::vector<uint32_t> copy(2 * max, 0);
    if (!copy.empty())
        std::memcpy(copy.data(), data, std::min(size, copy.size() * 4));

    const uint32_t last = fgtrc::Cls2LastCycle({max, w2, (flags & 1) != 0, pointer, (flags & 2) != 0});
    const bool four = fgtrc::Cls2FourWordEntries(w2);
    const uint32_t end = last == 0xFFFFFFFF ? 0 : std::min<uint32_t>(last, 4096);
    uint32_t sum = 0;
    for (uint32_t c = 0; c <= end + 1; ++c)
        sum += fgtrc::Cls2Record(copy.data(), copy.size(), c, four, 0, {1, 2}).type;
    return sum == 0xFFFFFFFF ? 1 : 0;
}
