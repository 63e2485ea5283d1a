// Parses a 600 KB firmware file made by srec_cat with the emulator library's
// firmware-file and monitor-program parsers, and times srec_cat reading the
// same file into a binary in the same run (a whole process, so its start-up
// is included). Run it from the build tree: build/bench/bench_firmware_files
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/FirmwareUpdate.h"
#include "link/LineReader.h"
#include "link/MonpDownload.h"

namespace {

const std::string kFile = "/tmp/bench_firmware_files.mot";

const std::string& Text()
{
    static const std::string text = [] {
        const std::string make = "srec_cat -generate 0xFFF68000 0xFFFFF000 -random -execution-start-address=0 -o " +
                                 kFile + " -motorola -disable=data-count";
        if (std::system(make.c_str()) != 0) {
            std::abort();
        }
        std::ifstream in(kFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return text;
}

void BM_ParseMotVeska(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state) {
        LineReader in(text);
        const MotParse parsed = ParseMotVeska(in, RunningFirmware{0xFFF88000, 0, 0, 0}, EmuArea{0xFFF68000, 0x98000});
        free_CSRecord_Veska();
        if (parsed != MotParse::Ok) {
            state.SkipWithError("the file did not parse");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseMotVeska)->Unit(benchmark::kMillisecond);

void BM_ParseMonitorProgram(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state) {
        LineReader in(text);
        size_t bytes = 0;
        ReadMonitorProgram(in, [&](const MonitorRun& run) -> uint32_t {
            bytes += run.data.size();
            return 0;
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseMonitorProgram)->Unit(benchmark::kMillisecond);

void BM_SrecCatToBinary(benchmark::State& state)
{
    const std::string command = "srec_cat " + kFile + " -o /dev/null -binary";
    Text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(BM_SrecCatToBinary)->Unit(benchmark::kMillisecond);

}  // namespace
