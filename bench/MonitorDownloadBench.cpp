// The monitor download of a whole emulation-level image through the host
// harness: the first-version library's checksummed download to a Durra
// beside the current library's download of the same bytes to a Veska, both
// against the emulator simulator, in 4 KB sends as a debugger host makes
// them. Run it from the build tree: build/bench/bench_monitor_download
#include <benchmark/benchmark.h>

#include <vector>

#include "emulib/harness/QmxHost.h"
#include "sim/emu/FirmwareDownloadSim.h"
#include "sim/emu/FirstGenSim.h"

namespace {

constexpr uint32_t kImage = 0x20000, kPiece = 4096;

void Download(benchmark::State& state, const char* library, uint8_t type, uint32_t first)
{
    QmxHost host(library);
    emusim::EmuSim sim;
    emusim::FirstGenSim older;
    emusim::FirmwareDownloadSim downloads;
    downloads.Install(sim);
    older.Become(sim, type);
    downloads.emulatorId = emusim::FirstGenSim::EmulatorId(type);
    if (host.Init(sim) != 0) {
        state.SkipWithError("no session");
        return;
    }
    std::vector<uint8_t> image(kImage);
    for (uint32_t i = 0; i < kImage; ++i) {
        image[i] = uint8_t(i * 31 + 7);
    }
    for (auto _ : state) {
        sim.log.clear();
        downloads.blocks.clear();
        bool ok = host.MONP_OPEN(0) == 0;
        for (uint32_t at = 0; ok && at < kImage; at += kPiece) {
            ok = host.MONP_SEND(first + at, int32_t(kPiece), image.data() + at) == 0;
        }
        if (host.MONP_CLOSE() != 0 || !ok) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}

void BM_FirstVersionDurra(benchmark::State& state) { Download(state, QMXORV_LIBRARY, 2, 0x10000); }
void BM_CurrentVersionVeska(benchmark::State& state) { Download(state, QMX_LIBRARY, 5, 0xFFF88000); }

BENCHMARK(BM_FirstVersionDurra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrentVersionVeska)->Unit(benchmark::kMillisecond);

}  // namespace
