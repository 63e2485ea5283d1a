// Decoding the target's 512-entry trace buffer into the host's records, as
// every cycle count and record read after a run does from the host copy.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "debug/TrcDecode.h"

namespace {

std::vector<uint32_t> Buffer()
{
    std::mt19937 rng(36);
    std::vector<uint32_t> buffer(trc::kBufferWords);
    for (uint32_t& w : buffer) {
        w = rng();
    }
    for (uint32_t e = 0; e < trc::kEntries; ++e) {
        buffer[4 * e] |= 1;
    }
    return buffer;
}

void DecodeFullBuffer(benchmark::State& state)
{
    const std::vector<uint32_t> buffer = Buffer();
    const uint32_t info = uint32_t(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(trc::DecodeTrace(buffer.data(), info));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * trc::kEntries);
}
BENCHMARK(DecodeFullBuffer)->Arg(0)->Arg(trc::kReportModeChange);

}  // namespace
