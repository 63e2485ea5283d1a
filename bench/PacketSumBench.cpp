// Throughput of the partition core's packet sum on a full boot packet and on
// a 64 MiB buffer, with zlib's adler32 (another additive checksum) on the
// same bytes as the yardstick.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/Utility.h"

namespace {

const std::vector<std::uint8_t>& Buffer()
{
    static const std::vector<std::uint8_t> buffer = [] {
        std::vector<std::uint8_t> b(64u << 20);
        std::mt19937 random(1);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    }();
    return buffer;
}

void BM_PacketSum(benchmark::State& state)
{
    const auto& b = Buffer();
    const auto length = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TessaroElectronics::TessaroTrustZoneDebug::Utility::calculatePacketSum(b.data(), length));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_Adler32(benchmark::State& state)
{
    const auto& b = Buffer();
    const auto length = static_cast<uInt>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(adler32(1, b.data(), length));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

}  // namespace

BENCHMARK(BM_PacketSum)->Arg(1030)->Arg(64 << 20);
BENCHMARK(BM_Adler32)->Arg(1030)->Arg(64 << 20);
