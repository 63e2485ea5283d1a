// Bytes per second of a 64 KiB write through the framed PYK protocol (256-byte
// frames with two status bytes each) and through the low-power protocol
// (an acknowledge per four bytes), both against their device simulators on
// an in-memory link, so that only the library's own work is measured.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "families/pyk/Task_Memory_PYK.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "image/HexBuffer.h"
#include "sim/PykLpSim.h"
#include "sim/PykSim.h"

namespace {

constexpr u32 SIZE = 0x10000;

struct Bench {
    Bench(u32 protocolCode, u32 unit)
    {
        device.protocolCode = protocolCode;
        device.systemClock = 32000000;
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(AREA_CODE_FLASH_1, protocolCode);
        a.size = SIZE;
        a.writeUnit = a.eraseUnit = unit;
        device.memory.AddArea(a);
        std::vector<u8> bytes(SIZE);
        for (u32 i = 0; i < SIZE; ++i) bytes[i] = static_cast<u8>(i * 13);
        image.SetData(0, SIZE, bytes.data(), 0);
        range.AddTail(0, SIZE - 1);
    }
    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    FakeClock clock;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    FakeLink link;
    HexBuffer image;
    AddressRange range;
};

void BM_FramedWrite(benchmark::State& state)
{
    Bench b(1, 1024);
    for (auto _ : state) {
        sim::PykSim sim;
        sim.modeByte = 0;
        b.link.SetDevice([&](const std::vector<u8>& chunk) { return sim.Feed(chunk); });
        Task_Write_PYK task(b.range, b.image);
        if (task.Run(b.Session()) != 0) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}

void BM_LowPowerEraseAndProgram(benchmark::State& state)
{
    Bench b(2, SIZE);
    for (auto _ : state) {
        sim::PykLpSim sim;
        sim.codeSizeByte = 0xFF;
        sim.Feed({0x00});
        b.link.SetDevice([&](const std::vector<u8>& chunk) { return sim.Feed(chunk); });
        Task_ChipEP_PYKLP task(b.range, b.image);
        if (task.Run(b.Session()) != 0) state.SkipWithError("program failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}

}  // namespace

BENCHMARK(BM_FramedWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowPowerEraseAndProgram)->Unit(benchmark::kMillisecond);
