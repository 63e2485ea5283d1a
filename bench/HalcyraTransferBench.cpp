// Bytes per second of a 64 KiB write (1024-byte data frames) and of its
// read-back verify (1024-byte read blocks with a continuation frame each)
// through the Halcyra command layer, against the boot-firmware simulator on
// an in-memory link, so that only the library's own work is measured.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/ApiConstants.h"
#include "fakes/FakeLink.h"
#include "families/halcyra/Task_Halcyra.h"
#include "image/HexBuffer.h"
#include "sim/HalcyraSim.h"

namespace {

constexpr u32 SIZE = 0x10000;

struct Bench {
    Bench()
    {
        device.protocolCode = DEVICE_PROTOCOL_HALCYRA;
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(AREA_CODE_FLASH_1, device.protocolCode);
        a.size = SIZE;
        a.writeUnit = 0x100;
        a.eraseUnit = 0x800;
        a.readUnit = 1;
        device.memory.AddArea(a);
        std::vector<u8> bytes(SIZE);
        for (u32 i = 0; i < SIZE; ++i) bytes[i] = static_cast<u8>(i * 13);
        image.SetData(0, SIZE, bytes.data(), 0);
        range.AddTail(0, SIZE - 1);
        sim.areas = {{0, 0, SIZE - 1, 0x800, 0x100}};
        link.SetDevice([this](const std::vector<u8>& chunk) { return sim.Feed(chunk); });
    }
    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    FakeLink link;
    HexBuffer image;
    AddressRange range;
    sim::HalcyraSim sim;
};

void BM_Write(benchmark::State& state)
{
    Bench b;
    for (auto _ : state) {
        b.sim.memory.clear();
        Task_Write_Halcyra task(b.range, b.image);
        if (task.Run(b.Session()) != 0) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}

void BM_ReadVerify(benchmark::State& state)
{
    Bench b;
    Task_Write_Halcyra(b.range, b.image).Run(b.Session());
    for (auto _ : state) {
        Task_ReadVerify_Halcyra task(b.range, b.image);
        if (task.Run(b.Session()) != 0) state.SkipWithError("verify failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}

}  // namespace

BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVerify)->Unit(benchmark::kMillisecond);
