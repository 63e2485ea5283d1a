// Feeds a fuzzed MCU area record, as the host sets it, to the first
// version's area classification. The input is the classification's settings
// and then patches of the record (a 16-bit word index and a 32-bit value,
// little-endian), followed by ranges to classify. Every stretch is at least
// one byte and stays inside its range, and one classification walks the
// area lists a fixed number of times, whatever the record holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "firstgen/BlockArea.h"
#include "mcu/McuRecords.h"

namespace {

uint32_t Take32(const uint8_t*& p, const uint8_t* end)
{
    uint8_t b[4] = {};
    for (uint8_t& x : b) {
        x = p < end ? *p++ : 0;
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) {
        return 0;
    }
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    firstgen::AreaSettings s;
    s.ocdAccess = p[0] & 3;
    s.flashKind = p[1] & 3;
    s.extraRamEntry = p[2];
    s.romDisabled = (p[3] & 1) != 0;
    s.downloadOpen = (p[3] & 2) != 0;
    s.tmEnabled = (p[3] & 4) != 0;
    s.inTmArea = [](uint32_t a) { return (a & 0x10000) != 0; };
    s.inExtFlashRom = [](uint32_t first, uint32_t) { return (first & 0x20000) != 0; };
    const uint8_t patches = p[4];
    p += 8;
    s.extraFlashFirst = Take32(p, end);
    s.extraFlashLast = Take32(p, end);
    static mcu::AreaRecord record;
    record.fill(0);
    for (uint32_t i = 0; i < patches && end - p >= 6; ++i) {
        const uint32_t word = (uint32_t(p[0]) | uint32_t(p[1]) << 8) % (mcu::kAreaSize / 4);
        p += 2;
        mcu::SetLe32(record.data(), 4 * word, Take32(p, end));
    }
    while (end - p >= 9) {
        const uint32_t start = Take32(p, end);
        const uint32_t last = Take32(p, end);
        const bool write = (*p++ & 1) != 0;
        const firstgen::AreaStretch a = firstgen::ClassifyArea(record.data(), s, start, last, write);
        const uint64_t room = last >= start ? uint64_t(last) - start + 1 : 1;
        if (a.length == 0 || a.length > room || a.tableWalks > 10 || a.kind > marea::kRam) {
            __builtin_trap();
        }
    }
    return 0;
}
