// Feeds fuzzed bytes as the Durra trace FPGA's answers to a cycle count: the
// status byte (bit 0 running, bits 1-3 state, bit 4 full, bit 7 the wrap
// flag), the memory and buffer write addresses, a total and the memory's
// size in blocks (1-16), then per-block counts and the memory's bytes. The
// count ends, its last cycle is within the maximum or none, and no index
// entry beyond the buffer's is touched.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firstgen/trace/TrcCycleIndex.h"
#include "sim/emu/FirstGenTracePort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    const uint8_t status = data[0];
    const uint32_t w = uint32_t(data[1] << 8 | data[2]), x = uint32_t(data[3] << 8 | data[4]);
    const uint32_t total = uint32_t(data[5] << 8 | data[6]);
    const uint32_t blocks = 1 + (data[7] & 15);
    const uint32_t width = (data[8] & 1) != 0 ? 0x2000 : 0;
    const bool dummy = (data[8] & 2) != 0;
    data += 9;
    size -= 9;

    emusim::FirstGenTraceEncoder::Image img;
    img.memory.assign(size_t(blocks) * 2048, 0);
    for (size_t k = 0; k < img.memory.size() && size != 0; ++k)
        img.memory[k] = data[k % size];
    img.blockCycles.assign(blocks, 0);
    for (uint32_t b = 0; b < blocks && b < size; ++b)
        img.blockCycles[b] = data[b];
    // The buffer's entries: the first bytes as big-endian words.
    for (size_t k = 0; k + 1 < size && k < 2 * 511 * 2; k += 2)
        img.buffer.push_back(uint16_t(data[k] << 8 | data[k + 1]));
    img.w = w;
    img.x = x;
    img.full = (status & 0x10) != 0;

    emusim::FirstGenTracePort port(img);
    port.status.running = (status & 1) != 0;
    port.status.state = uint8_t((status >> 1) & 7);
    port.status.full = img.full;
    port.status.b7 = (status & 0x80) != 0;
    port.dummyWrites = (status & 0x20) != 0;
    port.totalOverride = total;

    fgtrc::TraceGeometry geo;
    geo.blockEnd = blocks - 1;
    geo.dummyArmed = dummy;
    fgtrc::DecodeSetup setup;
    setup.traceInfo = emusim::FirstGenTraceEncoder::kTraceInfo;
    setup.widthField = width;
    fgtrc::DecoderState st;
    fgtrc::CycleIndex ix;
    QMXORV_RCY_DATA rcy{};
    if (fgtrc::getTraceCycle(port, geo, setup, st, ix, &rcy) != 0)
        __builtin_trap();
    if (rcy.first != 0 || (rcy.last != fgtrc::kNone && rcy.last > fgtrc::getTraceCycleNumMax(width)))
        __builtin_trap();
    for (uint32_t b = blocks + 1; b < fgtrc::kIndexEntries; b += 997)
        if (!ix.index[b].empty())
            __builtin_trap();
    return 0;
}
