// Drives the emulator library against the simulator from the command line:
//   qmxhost LIBRARY [--type N] [--vbus RAW] [--uvcc RAW] [--obm C] [--fail-timeout] COMMAND...
// Commands: init, einf, tmout, sumcheck. Prints the results and the command
// words the simulator received.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulib/harness/QmxHost.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: qmxhost LIBRARY [--type N] [--vbus RAW] [--uvcc RAW] [--obm C] [--fail-timeout] "
                         "init|einf|tmout|sumcheck...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return Usage();
    }
    emusim::EmuSim sim;
    QmxHost host(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--type" && hasValue) {
            sim.type = uint8_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--vbus" && hasValue) {
            sim.rawVbus = uint16_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--uvcc" && hasValue) {
            sim.rawUvcc = uint16_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--obm" && hasValue) {
            sim.memory[0xFFFE8006] = uint8_t(argv[++i][0]);
        } else if (arg == "--fail-timeout") {
            sim.failAt[emusim::Callback::TimeOut] = 1;
        } else if (arg == "init") {
            std::printf("INIT 0x%08X\n", host.Init(sim));
        } else if (arg == "einf") {
            QMXDurra_EINF_DATA info{};
            const uint32_t r = host.GetEINF(&info);
            std::printf("EINF 0x%08X type %u vbus %.3f uvcc %.4f on %u\n", r, info.emuType, double(info.vbus),
                        double(info.uvcc), info.uvccOn);
        } else if (arg == "tmout") {
            uint16_t library = 0;
            uint16_t emulator = 0;
            const uint32_t r = host.GetTMOUT(&library, &emulator);
            std::printf("TMOUT 0x%08X %u %u\n", r, library, emulator);
        } else if (arg == "sumcheck") {
            QMXDurra_SUM_DATA sums{};
            const uint32_t r = host.SUMCHECK(&sums);
            std::printf("SUMCHECK 0x%08X %02X %02X %02X %02X\n", r, sums.sum[0], sums.sum[1], sums.sum[2],
                        sums.sum[3]);
        } else {
            return Usage();
        }
    }
    std::printf("cmds");
    for (uint16_t word : sim.Words()) {
        std::printf(" %04X", word);
    }
    std::printf("\n");
    return 0;
}
