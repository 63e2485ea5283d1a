// A whole debugging session through each built emulator library against the
// emulator simulator: the start, the connection, then 1,000 rounds of what a
// debugger host does between runs (memory reads of a variable and of 1 KiB,
// a write, emulator-internal memory, performance counters, registers, a break
// point set and cleared, a run and a stop). Prints per library the median
// time of a session over interleaved runs, its processor time and the host
// callback calls of one session; with --compare, the same for the libraries
// named (another build, an older one) and the ratios between the two.
// --libraries times others in place of the built ones (alone, for a
// repeatable instruction count under valgrind --tool=callgrind). Run it from
// the build tree:
//   build/bench/bench_emulator_session [--libraries CURRENT.so FIRST_VERSION.so]
//                                      [--compare OLD_CURRENT.so OLD_FIRST_VERSION.so]
// The Windows build makes it over its DLLs (bench/windows), run under Wine.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "debug/OcdRecords.h"
#include "emulib/harness/QmxHost.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "link/CpuMem.h"
#include "mcu/McuRecords.h"
#include "sim/emu/EmuRunSim.h"
#include "sim/emu/OcdSim.h"

namespace {

using emusim::Callback;

constexpr uint32_t kRam = 0x20000000;
constexpr int kRounds = 1000, kRuns = 9;

struct Library {
    std::string label;
    std::string path;
    bool firstVersion;
};

struct Session {
    double seconds = 0;
    double cpuSeconds = 0;
    std::map<Callback, int> calls;
    bool ok = false;
};

double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

Session RunSession(const Library& library)
{
    Session s;
    QmxHost host(library.path);
    decltype(&QMXORVCmd_GetPPCD) getPPCD{};
    host.BindExport(getPPCD, "QMXORVCmd_GetPPCD");
    emusim::EmuSim sim;
    emusim::RunTarget core;
    emusim::OcdUnit unit = library.firstVersion ? emusim::OcdUnit::FirstVersion() : emusim::OcdUnit();
    core.Install(sim);
    core.firstGeneration = library.firstVersion;
    unit.Install(sim);
    sim.logging = false;
    RamOnlyRecords records = ClassThreeTraceTarget(kRam);
    for (uint32_t i = 0; i < 0x4000; ++i) {
        sim.target[kRam + i] = uint8_t(i * 7 + 1);
    }
    const uint32_t infoSize = library.firstVersion ? mcu::kFirstVersionInfoSize : mcu::kInfoSize;
    std::vector<uint8_t> bytes(0x4000);
    std::vector<uint8_t> cpu(256);
    const auto wall = std::chrono::steady_clock::now();
    const double cpuStart = CpuNow();
    bool ok = host.Init(sim) == 0 &&
              host.SetMCU(mcu::kAreaSize, records.area.data(), infoSize, records.info.data()) == 0 &&
              host.HPON(255) == 0 && host.Connect() == 0;
    for (int round = 0; ok && round < kRounds; ++round) {
        QMX_VERIFYERR_DATA verify{};
        QMXORV_MPD_DATA counts{};
        QMXORV_REG_DATA regs{};
        const uint8_t value = uint8_t(round);
        ok = host.DUMP(kRam + 0x40, kRam + 0x43, 2, bytes.data()) == 0 &&
             host.DUMP(kRam, kRam + 0x3FF, 0, bytes.data()) == 0 &&
             host.WRITE(kRam + 0x80, kRam + 0x80, 0, 0, &value, &verify) == 0 &&
             host.CPUR(0x1000, kEAccessLong, 64, cpu.data()) == 0 && getPPCD(3, &counts) == 0 &&
             host.GetXREG(&regs) == 0 && host.SetPB(0, kRam + 0x100) == 0 && host.GO(0, kRam) == 0 &&
             host.STOP() == 0 && host.SetPB(1, kRam + 0x100) == 0;
    }
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    s.cpuSeconds = CpuNow() - cpuStart;
    s.calls = sim.calls;
    s.ok = ok;
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Library> libraries = {{"current", QMX_LIBRARY, false}, {"first version", QMXORV_LIBRARY, true}};
    for (int i = 1; i < argc; i += 3) {
        const bool compare = std::strcmp(argv[i], "--compare") == 0;
        if (i + 2 >= argc || (!compare && std::strcmp(argv[i], "--libraries") != 0)) {
            std::fprintf(stderr, "usage: %s [--libraries CURRENT.so FIRST_VERSION.so] [--compare CURRENT.so "
                                 "FIRST_VERSION.so]\n",
                         argv[0]);
            return 2;
        }
        if (compare) {
            libraries.push_back({"current, compared", argv[i + 1], false});
            libraries.push_back({"first version, compared", argv[i + 2], true});
        } else {
            libraries[0].path = argv[i + 1];
            libraries[1].path = argv[i + 2];
        }
    }
    std::vector<std::vector<double>> wall(libraries.size()), cpu(libraries.size());
    std::vector<Session> last(libraries.size());
    for (int run = 0; run < kRuns; ++run) {
        for (size_t i = 0; i < libraries.size(); ++i) {
            last[i] = RunSession(libraries[i]);
            if (!last[i].ok) {
                std::fprintf(stderr, "%s: the session failed\n", libraries[i].label.c_str());
                return 1;
            }
            wall[i].push_back(last[i].seconds);
            cpu[i].push_back(last[i].cpuSeconds);
        }
    }
    const std::pair<Callback, const char*> kinds[] = {{Callback::Send, "send"},
                                                       {Callback::Receive, "receive"},
                                                       {Callback::ReceiveBulk, "bulk"},
                                                       {Callback::Polling, "polling"}};
    std::printf("%-24s %10s %10s", "library", "ms", "cpu ms");
    for (const auto& [kind, name] : kinds) {
        std::printf(" %9s", name);
    }
    std::printf("\n");
    for (size_t i = 0; i < libraries.size(); ++i) {
        std::printf("%-24s %10.1f %10.1f", libraries[i].label.c_str(), Median(wall[i]) * 1e3, Median(cpu[i]) * 1e3);
        for (const auto& [kind, name] : kinds) {
            std::printf(" %9d", last[i].calls[kind]);
        }
        std::printf("\n");
    }
    for (size_t i = 0; libraries.size() == 4 && i < 2; ++i) {
        std::printf("%s / compared: time %.3f, processor time %.3f\n", libraries[i].label.c_str(),
                    Median(wall[i]) / Median(wall[i + 2]), Median(cpu[i]) / Median(cpu[i + 2]));
    }
    return 0;
}
