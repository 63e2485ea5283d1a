// SWD transfers through the simulated target: a write through the flash
// library's two-buffer pipeline and a read straight through the access port,
// 64 KiB each. Byte counts are reported as throughput.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "families/swd/SwdDeviceTable.h"
#include "families/swd/Task_SWD_A.h"
#include "image/HexBuffer.h"
#include "sim/swd/SwdTargetSim.h"

namespace {

constexpr u32 SIZE = 0x10000;

// The session is given the addresses of members declared above it, so a copied Target would have a
// session still pointing into the original. The constructor body runs once the session exists and
// fills in the device and simulator it already refers to.
struct Target {
    Target()
    {
        sim.targetId = FlashLibraryDeviceId(0);
        sim.AddRam(0x20000000, 0x8000);
        sim.AddFlash(0, 0x40000, 0x800);
        const u32 id = sim.targetId;
        // The identifier is split high byte first: 0x12345678 would become 12 34 56 78.
        device.deviceCode = {static_cast<u8>(id >> 24), static_cast<u8>(id >> 16), static_cast<u8>(id >> 8),
                             static_cast<u8>(id)};
        tag_QVL_MemoryAreaInfo code = MemoryInfo::CreateMemoryArea(AREA_CODE_FLASH_1, 100);
        code.size = 0x40000;
        code.writeUnit = 0x80;
        code.eraseUnit = 0x800;
        code.readUnit = 1;
        device.memory.AddArea(code);
        std::vector<u8> bytes(SIZE);
        for (u32 i = 0; i < SIZE; ++i) bytes[i] = static_cast<u8>(i * 31);
        image.SetData(0, SIZE, bytes.data(), 0);
        // The end is inclusive: 0 to 0xFFFF, which is 32 erase units of 0x800 or 512 write units
        // of 0x80.
        range.AddTail(0, SIZE - 1);
    }
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    SwdTargetSim sim;
    FlashSession session{&events, &sim, &device, &settings};
    HexBuffer image;
    AddressRange range;
};

void BM_SwdWrite(benchmark::State& state)
{
    Target t;
    for (auto _ : state) {
        // Each pass writes over 0xFF, as erased flash reads, not over the previous pass's data.
        // The fill is inside the timed loop, so it counts in the throughput.
        for (auto& region : t.sim.flash) std::fill(region.bytes.begin(), region.bytes.end(), 0xFF);
        Task_Write_SWD_A task(t.range, t.image);
        if (task.Run(t.session) != 0) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}
BENCHMARK(BM_SwdWrite);

void BM_SwdRead(benchmark::State& state)
{
    Target t;
    for (auto _ : state) {
        // A new buffer for each pass keeps the data of earlier reads out of this one.
        HexBuffer back;
        Task_Read_SWD_A task(t.range, back);
        if (task.Run(t.session) != 0) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}
BENCHMARK(BM_SwdRead);

}  // namespace
