// Decoding the Durra's external trace memory into the host's records: an
// 8 MB memory (4096 blocks) filled by the trace encoder, decoded from its
// first quarter up to the whole, records per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "firstgen/trace/TrcPacketDecode.h"
#include "sim/emu/FirstGenTraceEncoder.h"

namespace {

constexpr uint32_t kBlocks = 4096, kBlockSlots = 2048;

// The memory's slots in recording order (entry k at slot 2k).
const std::vector<uint16_t>& MemorySlots()
{
    static const std::vector<uint16_t> slots = [] {
        emusim::FirstGenTraceEncoder enc(0x2000, 5);
        while (enc.entries().size() < size_t(kBlocks) * emusim::FirstGenTraceEncoder::kEntriesPerBlock)
            enc.Generate(4096);
        std::vector<uint16_t> s(size_t(kBlocks) * kBlockSlots, 0);
        for (size_t k = 0; k < s.size() / 2; ++k)
            s[2 * k] = enc.entries()[k];
        return s;
    }();
    return slots;
}

fgtrc::DecodeSetup Setup()
{
    fgtrc::DecodeSetup s;
    s.traceInfo = emusim::FirstGenTraceEncoder::kTraceInfo;
    s.widthField = 0x2000;
    return s;
}

void DecodeTraceMemory(benchmark::State& state)
{
    const std::vector<uint16_t>& all = MemorySlots();
    const auto count = uint32_t(all.size() / 4 * size_t(state.range(0)));
    std::vector<QMXORV_RD_DATA> records(count / 2 + 1);
    const fgtrc::DecodeSetup setup = Setup();
    uint64_t produced = 0;
    for (auto _ : state) {
        fgtrc::DecoderState st;
        const fgtrc::OutputResult res =
            fgtrc::outputTrcData(st, setup, all.data(), 0, count, uint32_t(records.size() - 1), records.data());
        produced += res.records;
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(int64_t(produced));
    state.counters["blocks"] = double(count / kBlockSlots);
}
BENCHMARK(DecodeTraceMemory)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

}  // namespace
