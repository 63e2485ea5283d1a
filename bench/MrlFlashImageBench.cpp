// Bytes per second of building an MRL flash image: two product headers, the
// gap to the update image address, an image header with the CRC-32 of the
// user's bytes and those bytes behind it. No other tool builds this layout,
// so the benchmark runs alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/AddressRange.h"
#include "families/mrl/UtilityMRL.h"
#include "image/HexBuffer.h"

namespace {

const std::string CONFIGURATION = "[Header]\n"
                                  "Type=Quillon Flash Configuration File\n"
                                  "Version=2\n"
                                  "Number=1\n"
                                  "\n"
                                  "[Device 1]\n"
                                  "Name=BENCH_OQSPI_8M\n"
                                  "JEDEC ID=C22817\n"
                                  "Size=800000\n"
                                  "UPDATE_FW_IMAGE_ADDRESS=3000\n"
                                  "FLASH_WRITE_CONFIG_COMMAND=0107C2B4\n"
                                  "Sector0=1000,2048\n";

void BM_BuildFlashImage(benchmark::State& state)
{
    const u32 size = static_cast<u32>(state.range(0));
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    device.jedecId = {0xC2, 0x28, 0x17};
    const FlashSession core{&events, nullptr, &device, &settings};
    MRLDeviceState mrl;
    mrl.family = MRL_FAMILY_MRLWX;
    if (mrl.boot.flashConfiguration.LoadText(reinterpret_cast<const u8*>(CONFIGURATION.data()),
                                             static_cast<u32>(CONFIGURATION.size()), "bench") != 0) {
        state.SkipWithError("configuration refused");
        return;
    }
    const MRLSession session{core, mrl};
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i * 13 + 1);
    HexBuffer image;
    image.SetData(0, size, bytes.data(), 0);
    AddressRange range;
    range.AddTail(0, size - 1);
    for (auto _ : state) {
        HexBuffer out;
        UtilityMRL::FlashImage builder(session, image, range);
        if (builder.CreateFlashImage(out) != 0) state.SkipWithError("image not built");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

BENCHMARK(BM_BuildFlashImage)->Arg(0x10000)->Arg(0x100000);

}  // namespace
