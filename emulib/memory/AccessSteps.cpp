/*
 * Splits an inclusive address range into consecutive steps without gaps or overlaps.
 */
#include "memory/AccessSteps.h"

std::vector<AccessStep> AccessSteps(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, bool mergeTailBytes)
{
    constexpr QMXENM_MACCESS_SIZE kByte = 0, kWord = 1;
    std::vector<AccessStep> steps;
    // Positions run in 64 bits so that a range ending at 0xFFFFFFFF ends.
    uint64_t p = start;
    const uint64_t e = end;
    auto step = [&](uint64_t last, QMXENM_MACCESS_SIZE s) {
        steps.push_back({uint32_t(p), uint32_t(last), s});
        p = last + 1;
    };
    auto done = [&] { return p > e; };
    auto byteOrWord = [&] { (size != kByte && p != e) ? step(p + 1, kWord) : step(p, kByte); };
    // Needs no end check as long as start is not above end.
    if (p % 4 == 1) {
        step(p, kByte);
    }
    if (!done() && p % 4 == 2) {
        byteOrWord();
    }
    if (!done() && p % 4 == 3) {
        step(p, kByte);
    }
    if (!done() && e - p > 2) {
        // Here p is 4-byte aligned, and the middle stops at the last full group. For 0x1001 to
        // 0x100A with a size above word, the steps are byte 1001, word 1002, middle 1004 to 1007,
        // word 1008 and byte 100A.
        step(e % 4 == 3 ? e : e - e % 4 - 1, size);
    }
    if (done()) {
        return steps;
    }
    if (mergeTailBytes && size == kByte) {
        step(e, kByte);
        return steps;
    }
    byteOrWord();
    if (!done() && p % 4 == 1) {
        step(p, kByte);
    }
    if (!done() && p % 4 == 2) {
        step(p, kByte);
    }
    return steps;
}
