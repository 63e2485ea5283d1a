// A 428-byte work program written through the code path of the current
// library, as the work-program and download-close exports write it, against
// the emulator simulator: the commands one write sends and its time.
// Run it from the build tree: build/bench/bench_code_write
#include <benchmark/benchmark.h>

#include <vector>

#include "emulib/harness/QmxHost.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "mcu/McuRecords.h"

namespace {

constexpr uint32_t kRam = 0x20000000, kProgram = 428;

void BM_WorkProgramCodeWrite(benchmark::State& state)
{
    QmxHost host(QMX_LIBRARY);
    emusim::EmuSim sim;
    const RamOnlyRecords records = RamOnlyTarget(kRam);
    // Connected as a debugger is: the code write reads the ROM state through
    // the mode-control register, which needs an access level.
    if (host.Init(sim) != 0 ||
        host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kInfoSize, records.info.data()) != 0 ||
        host.Connect() != 0) {
        state.SkipWithError("no session");
        return;
    }
    std::vector<uint8_t> program(kProgram);
    for (uint32_t i = 0; i < kProgram; ++i) {
        program[i] = uint8_t(i * 13 + 5);
    }
    size_t commands = 0, writes = 0;
    for (auto _ : state) {
        sim.log.clear();
        QMX_VERIFYERR_DATA verify{};
        if (host.CWRITE(kRam + 0x100, kRam + 0x100 + kProgram - 1, 0, program.data(), &verify) != 0) {
            state.SkipWithError("the code write failed");
            break;
        }
        commands = sim.log.size();
        writes = sim.Sent(0x2852).size();
    }
    state.counters["commands"] = double(commands);
    state.counters["writes"] = double(writes);
    state.SetBytesProcessed(int64_t(state.iterations()) * kProgram);
}

BENCHMARK(BM_WorkProgramCodeWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
