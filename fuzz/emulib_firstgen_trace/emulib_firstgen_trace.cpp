// Feeds fuzzed bytes as the Durra's raw trace memory to the packet decoder:
// four bytes of trace information word, one byte choosing the entry kinds,
// then big-endian 32-bit units laid out as the block reader does (low half
// first, entries at even slots). Every pass runs over the slots; no pass
// writes more records than the slots hold headers, and the counts agree.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firstgen/trace/TrcCycleIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    fgtrc::DecodeSetup setup;
    setup.traceInfo = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    setup.widthField = (data[4] & 1) != 0 ? 0x1000 : 0;
    setup.extendedAccess = (data[4] & 2) != 0;
    data += 5;
    size -= 5;
    std::vector<uint16_t> slots((size / 4) * 4, 0);
    for (size_t u = 0; u < size / 4; ++u) {
        const uint8_t* unit = data + 4 * u;
        slots[4 * u] = uint16_t(unit[2] << 8 | unit[3]);
        slots[4 * u + 2] = uint16_t(unit[0] << 8 | unit[1]);
    }
    const auto n = uint32_t(slots.size());
    const int64_t headers = fgtrc::cntTraceBuffCycle(slots.data(), n) + 1;

    fgtrc::DecoderState st;
    std::vector<QMXORV_RD_DATA> records(size_t(headers) + 1);
    const fgtrc::OutputResult res =
        fgtrc::outputTrcData(st, setup, slots.data(), 0, n, uint32_t(headers), records.data());
    if (res.records > uint64_t(headers) || res.limitReached)
        __builtin_trap();

    for (uint16_t kind : {fgtrc::kSearchBranch, fgtrc::kSearchData, fgtrc::kSearchTimeStamp}) {
        fgtrc::DecoderState s;
        fgtrc::searchFullAddr(s, setup, kind, slots.data(), n / 3, n);
    }
    fgtrc::DecoderState cs;
    if (fgtrc::analysisNonTrcData(cs, setup, slots.data(), n) > uint64_t(headers))
        __builtin_trap();
    if (fgtrc::analysisNonAddrTrcData(slots.data(), n) > uint64_t(headers))
        __builtin_trap();
    for (bool dummy : {false, true}) {
        fgtrc::DecoderState bs;
        const fgtrc::BlockCounts bc = fgtrc::TraceNonCycleOf(bs, setup, slots.data(), n / 2, n, dummy ? 0 : 1, dummy);
        if (bc.headers > uint64_t(headers))
            __builtin_trap();
    }
    return 0;
}
