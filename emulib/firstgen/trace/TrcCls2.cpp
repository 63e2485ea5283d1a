/*
 * Turns the copied class-2 buffer into a last cycle number and single trace records, with the
 * entry size deciding both the capacity and the word offsets.
 */
#include "firstgen/trace/TrcCls2.h"

#include <algorithm>

#include "firstgen/trace/TrcPacketDecode.h"

namespace fgtrc {

uint32_t Cls2LastCycle(const Cls2CountInput& in)
{
    // Any entry-size bit set halves the cycles the buffer holds.
    const bool fourWords = ((in.w2 >> 26) & 3) != 0;
    const uint32_t max = fourWords ? in.cycleMax / 2 : in.cycleMax;
    // A wrapped buffer of 32 cycles ends at 31; a maximum of 0 wraps round to 0xFFFFFFFF, the
    // nothing-recorded value.
    if (in.wrapped) {
        return max - 1;
    }
    const uint32_t offset = in.pointer - kCls2Window;
    if (max == 0 || offset == 0) {
        return 0xFFFFFFFF;
    }
    // Taking 4 off first keeps a pointer at an entry's end inside that entry: offset 0x10 gives 12
    // >> 3 = 1, the second two-word entry.
    const uint32_t last = (offset - 4) >> (fourWords ? 4 : 3);
    return in.smallBuffer ? std::min(last, max - 1) : last;
}

QMXORV_RD_DATA Cls2Record(const uint32_t* copy, size_t words, uint32_t cycle, bool fourWords, uint32_t traceInfo,
                          const Cls2Events& events)
{
    const size_t base = size_t(cycle) * (fourWords ? 4 : 2);
    uint32_t v[4] = {};
    for (size_t k = 0; k < (fourWords ? 4u : 2u); ++k) {
        v[k] = base + k < words ? copy[base + k] : 0;
    }
    const uint32_t stamp = fourWords && ((v[2] >> 1) & 3) == 3 ? v[3] : 0;
    QMXORV_RD_DATA rd{};
    // The whole word is compared, so 0x14 is not caught here but decodes below as type 10 with
    // event 1.
    if (v[0] == 4 || v[0] == 2) {
        setTraceType(rd, v[0] == 4 ? 7 : 8, traceInfo);
        rd.word[1] = v[1];
        rd.word[2] = stamp;
        rd.word[3] = 1;
        return rd;
    }
    static constexpr uint8_t kDataTypes[8] = {0, 0, 9, 12, 10, 13, 11, 14};
    const uint8_t type = kDataTypes[v[0] & 7];
    setTraceType(rd, type, traceInfo);
    if (type == 0) {
        return rd;
    }
    setDataAccessInfo(type, &rd.word[1], &rd.word[2]);
    switch ((v[0] >> 4) & 3) {
    case 1:
    case 3:
        rd.word[3] = 2;
        rd.word[4] = events.opc1;
        break;
    case 2:
        rd.word[3] = 3;
        rd.word[4] = events.opc2;
        break;
    default:
        break;
    }
    rd.word[5] = v[1];
    rd.word[6] = stamp;
    rd.word[7] = 1;
    return rd;
}

}  // namespace fgtrc
