// The first-version library's memory path for a 1 MiB download: the area
// classification that cuts every access (alone, over a typical memory map),
// and whole writes through the built library against the emulator
// simulator with and without the memory wait inserted around each access.
// Times are per access of 4 KiB. Run it from the build tree:
// build/bench/bench_firstgen_memory
#include <benchmark/benchmark.h>

#include <vector>

#include "emulib/harness/FirstGenWaitTarget.h"
#include "emulib/harness/QmxHost.h"
#include "firstgen/BlockArea.h"
#include "firstgen/UserClock.h"
#include "mcu/McuRecords.h"
#include "sim/emu/EmuRunSim.h"

namespace {

using namespace mcu;

constexpr uint32_t kImage = 0x100000, kAccess = 4096, kAccesses = kImage / kAccess;
constexpr uint32_t kRam = 0x20000000;

benchmark::Counter PerAccess(benchmark::State& state)
{
    return benchmark::Counter(double(state.iterations()) * kAccesses,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// I/O, two RAM areas, 64 user-mat blocks of 16 KiB, a data mat of 32
// blocks, two external areas; the image covers the whole user mat.
AreaRecord TypicalMap()
{
    AreaRecord r{};
    uint8_t* p = r.data();
    SetLe32(p, area::kIoCount, 1);
    SetLe32(p, area::kIoStart, 0x00080000);
    SetLe32(p, area::kIoEnd, 0x000FFFFF);
    SetLe32(p, area::kRamCount, 2);
    SetLe32(p, area::kRamStart, 0x00000000);
    SetLe32(p, area::kRamEnd, 0x0001FFFF);
    SetLe32(p, area::kRamStart + 4, 0x00800000);
    SetLe32(p, area::kRamEnd + 4, 0x0080FFFF);
    SetLe32(p, area::kDfCount, 1);
    SetLe32(p, area::kDfStart, 0x00100000);
    SetLe32(p, area::kDfBlockSize, 0x800);
    SetLe32(p, area::kDfBlocks, 32);
    SetLe32(p, area::kPfCount, 1);
    SetLe32(p, area::kPfStart, 0xFFF00000);
    SetLe32(p, area::kPfBlockSize, 0x4000);
    SetLe32(p, area::kPfBlocks, 64);
    SetLe32(p, area::kExCount, 2);
    SetLe32(p, area::kExStart, 0x01000000);
    SetLe32(p, area::kExEnd, 0x01FFFFFF);
    SetLe32(p, area::kExStart + 4, 0x07000000);
    SetLe32(p, area::kExEnd + 4, 0x07FFFFFF);
    return r;
}

void BM_ClassifyDownload(benchmark::State& state)
{
    const AreaRecord record = TypicalMap();
    const firstgen::AreaSettings settings;
    uint64_t stretches = 0;
    for (auto _ : state) {
        for (uint64_t at = 0xFFF00000; at < 0x100000000; at += kAccess) {
            const uint64_t last = at + kAccess - 1;
            for (uint64_t p = at; p <= last;) {
                const firstgen::AreaStretch s =
                    firstgen::ClassifyArea(record.data(), settings, uint32_t(p), uint32_t(last), true);
                benchmark::DoNotOptimize(s);
                p += s.length;
                ++stretches;
            }
        }
    }
    state.counters["access"] = PerAccess(state);
    benchmark::DoNotOptimize(stretches);
}

// 1 MiB written into RAM in 4 KiB accesses; with `wait` every access lies in
// the listed range of a kind 0x1400 target clocked above its limit.
void WriteImage(benchmark::State& state, bool wait)
{
    QmxHost host(QMXORV_LIBRARY);
    emusim::EmuSim sim;
    emusim::RunTarget core;
    core.Install(sim);
    RamOnlyRecords r = fgwait::Records(kRam, 0, 0x1400, wait ? kImage : 1);
    SetLe32(r.area.data(), area::kRamEnd, kRam + kImage - 1);
    if (!wait) {
        SetLe32(r.info.data(), info::kCaps + 4, 0);
    }
    if (host.Init(sim) != 0 || host.SetMCU(kAreaSize, r.area.data(), kFirstVersionInfoSize, r.info.data()) != 0 ||
        host.HPON(255) != 0 || host.Connect() != 0) {
        state.SkipWithError("no session");
        return;
    }
    sim.target[firstgen::clk::kSckcr3 + 1] = 0x01;  // the on-chip oscillator at 48 MHz
    sim.target[firstgen::clk::kOfs1 + 1] = 0x10;
    std::vector<uint8_t> image(kImage);
    for (uint32_t i = 0; i < kImage; ++i) {
        image[i] = uint8_t(i * 13 + 5);
    }
    const uint32_t expected = wait ? 0x01030127 : 0;
    for (auto _ : state) {
        sim.log.clear();
        for (uint32_t at = 0; at < kImage; at += kAccess) {
            QMX_VERIFYERR_DATA v{};
            if (host.WRITE(kRam + at, kRam + at + kAccess - 1, 0, 0, image.data() + at, &v) != expected) {
                state.SkipWithError("the write failed");
                return;
            }
        }
    }
    state.counters["access"] = PerAccess(state);
}

void BM_WriteWithMemoryWait(benchmark::State& state) { WriteImage(state, true); }
void BM_WriteWithoutMemoryWait(benchmark::State& state) { WriteImage(state, false); }

BENCHMARK(BM_ClassifyDownload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteWithMemoryWait)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWithoutMemoryWait)->Unit(benchmark::kMillisecond);

}  // namespace
