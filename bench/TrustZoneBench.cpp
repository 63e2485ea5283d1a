// Bulk transfers of the trust-zone command layer against the simulated
// device over an in-memory link: a streamed read and a boot-ROM download.
#include <benchmark/benchmark.h>

#include <vector>

#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "sim/TrustZoneSim.h"

namespace {

void BM_ReadStreamed(benchmark::State& state)
{
    sim::TrustZoneSim device(sim::TrustZoneSim::Variant::A);
    device.readChunk = 1024;
    FakeLink link([&device](const std::vector<u8>& c) { return device.Feed(c); });
    const u32 size = static_cast<u32>(state.range(0));
    std::vector<u8> buffer(size);
    for (auto _ : state) {
        // The end address is inclusive, so 65536 bytes are read as 0 to 0xFFFF. A size of 0 would
        // wrap the end to 0xFFFFFFFF.
        if (BootLYXTZ::Read(&link, 0, size - 1, buffer.data()) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_ReadStreamed)->Arg(64 * 1024);

// Hands each change of the reset level to the simulated device and injects what the device returns
// into the link. It holds the device by reference, so the device must outlive it.
class ResetLink : public FakeLink {
public:
    // The base is built before d_, so the handler captures the parameter, which refers to the same
    // device.
    explicit ResetLink(sim::TrustZoneSim& d) : FakeLink([&d](const std::vector<u8>& c) { return d.Feed(c); }), d_(d) {}
    u32 SetReset(u8 level) override
    {
        Inject(d_.OnReset(level));
        return 0;
    }

private:
    sim::TrustZoneSim& d_;
};

void BM_DownloadImage(benchmark::State& state)
{
    FakeClock clock;
    const std::vector<u8> image(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // Each pass gets a new device, put in its boot ROM before the download, so nothing carries
        // over from the last pass.
        sim::TrustZoneSim device(sim::TrustZoneSim::Variant::B);
        device.StartInBootRom();
        ResetLink link(device);
        if (BootLYXTZ_B::DownloadImage(&link, image, true, 0x11) != 0) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DownloadImage)->Arg(1024 * 1024);

}  // namespace
