// Throughput of the checksums over a 64 MiB buffer, with zlib's crc32 on the
// same buffer as the yardstick.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "image/Checksum.h"

namespace {

constexpr size_t BUFFER_SIZE = 64u << 20;

// The first call fills the buffer and later calls share it. Each benchmark calls this before its
// timed loop, so the filling is not measured. The fixed seed gives the same bytes on every run.
const std::vector<u8>& Buffer()
{
    static const std::vector<u8> buffer = [] {
        std::vector<u8> b(BUFFER_SIZE);
        std::mt19937 random(1);
        for (auto& x : b) x = static_cast<u8>(random());
        return b;
    }();
    return buffer;
}

template <class Sum>
void BM_Bulk(benchmark::State& state)
{
    const auto& b = Buffer();
    Sum sum;
    for (auto _ : state) {
        // Restarts the sum, so that each iteration does the same work from the same state.
        sum.Initialize();
        sum.Calc(b.data(), b.size());
        benchmark::DoNotOptimize(sum.value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b.size());
}

// Byte by byte through the base class, as a caller that feeds cells does.
template <class Sum>
void BM_ByteWise(benchmark::State& state)
{
    const auto& b = Buffer();
    Sum concrete;
    AbstractSum& sum = concrete;
    // Lets the object's address escape, so that the compiler has less ground to resolve the calls
    // through the base reference in advance.
    benchmark::DoNotOptimize(&sum);
    for (auto _ : state) {
        sum.Initialize();
        for (u8 x : b) sum.doCalc(x);
        benchmark::DoNotOptimize(sum.value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b.size());
}

void BM_IEEE8023(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(GetCRC32_IEEE8023(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b.size());
}

void BM_ZlibCRC32(benchmark::State& state)
{
    const auto& b = Buffer();
    // The inner call with a null buffer returns zlib's starting value. crc32_z takes the length as
    // a size_t, which matches b.size().
    for (auto _ : state) benchmark::DoNotOptimize(crc32_z(crc32(0, nullptr, 0), b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b.size());
}

} // namespace

BENCHMARK(BM_Bulk<Sum_CRC32>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulk<Sum_CRC32L>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IEEE8023)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCRC32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulk<Sum_ADD32>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulk<Sum_CRC16>)->Unit(benchmark::kMillisecond);
// One doCalc call per byte makes 67,108,864 calls an iteration; set against the BM_Bulk rows of
// the same sums, these show what feeding single bytes costs.
BENCHMARK(BM_ByteWise<Sum_CRC32>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteWise<Sum_ADD32>)->Unit(benchmark::kMillisecond);
