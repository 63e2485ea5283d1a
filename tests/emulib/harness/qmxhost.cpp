// Drives the emulator library against the simulator from the command line:
//   qmxhost LIBRARY [--type N] [--vbus RAW] [--uvcc RAW] [--obm C] [--fail-timeout] COMMAND...
// Commands: init, einf, tmout, sumcheck; mram (describe the MRAM target),
// auth LEVEL KEYHEX (with --challenge HEX and --accept HEX, the response the
// emulator accepts), download FILE ADDRESS (a binary written between download
// open and close), dumptarget ADDRESS LENGTH FILE (the simulated target's
// bytes). Prints the results and the command words the simulator received.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: qmxhost LIBRARY [--type N] [--vbus RAW] [--uvcc RAW] [--obm C] [--fail-timeout] "
                         "init|einf|tmout|sumcheck...\n");
    // Status 2 marks a bad command line. Failures the library reports do not change the exit
    // status.
    return 2;
}

// Takes two digits at a time and ignores an odd last one: "abc" gives the single byte 0xAB. A pair
// that does not begin as a number makes stoul throw.
std::vector<uint8_t> FromHex(const char* text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
        bytes.push_back(uint8_t(std::stoul(std::string(text + i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Two hex digits and the terminating null.
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return Usage();
    }
    // Declared before the host so that it is destroyed after it: the library is closed while the
    // simulator behind its callbacks still exists.
    emusim::EmuSim sim;
    QmxHost host(argv[1]);
    // Arguments take effect from left to right on one simulator and one library, so an option has
    // to stand before the command it should influence.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, matches no branch and ends in the usage
        // message.
        const bool hasValue = i + 1 < argc;
        if (arg == "--type" && hasValue) {
            // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. The cast keeps the
            // low byte, so 0x105 becomes 5.
            sim.type = uint8_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--vbus" && hasValue) {
            sim.rawVbus = uint16_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--uvcc" && hasValue) {
            sim.rawUvcc = uint16_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--obm" && hasValue) {
            // Stores the character, not the number: --obm 1 puts 0x31 in memory.
            sim.memory[0xFFFE8006] = uint8_t(argv[++i][0]);
        } else if (arg == "--challenge" && hasValue) {
            const std::vector<uint8_t> c = FromHex(argv[++i]);
            // Extra bytes are cut off; a shorter value replaces only the start of the challenge
            // and leaves the rest as it was.
            std::copy_n(c.begin(), std::min(c.size(), sim.authChallenge.size()), sim.authChallenge.begin());
        } else if (arg == "--accept" && hasValue) {
            sim.authExpected = FromHex(argv[++i]);
        } else if (arg == "mram") {
            const MramTarget t;
            std::printf("MCU 0x%08X\n", host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()));
        } else if (arg == "auth" && i + 2 < argc) {
            const uint8_t level = uint8_t(std::strtoul(argv[++i], nullptr, 0));
            const std::vector<uint8_t> key = FromHex(argv[++i]);
            uint8_t granted = 0;
            // With a key of any other length the library is not called, and this fixed code is
            // printed with level 0.
            const uint32_t r = key.size() == 16 ? host.AuthKey(level, key.data(), &granted) : 0x01000000;
            // Looks through the whole log, not just the entries this call added.
            for (const emusim::Logged& l : sim.log) {
                if (l.word == 0x2826) {
                    std::printf("response %s\n", ToHex(l.params).c_str());
                }
            }
            std::printf("AuthKey 0x%08X level %u\n", r, granted);
        } else if (arg == "download" && i + 2 < argc) {
            std::ifstream in(argv[++i], std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration. A file that cannot be opened gives an empty image.
            const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const uint32_t at = uint32_t(std::strtoul(argv[++i], nullptr, 0));
            uint32_t r = host.DWNP_OPEN();
            QMX_VERIFYERR_DATA verify{};
            if (r == 0 && !image.empty()) {
                // The end address is inclusive: 0x100 bytes at 0x1000 run to 0x10FF. An empty
                // image would put the end below the start, hence the check above.
                r = host.WRITE(at, uint32_t(at + image.size() - 1), 0, 0, image.data(), &verify);
            }
            QMX_DWNP_CHKSUM_DATA record{};
            // Runs even after a failed open or write, and both codes are printed.
            const uint32_t closed = host.DWNP_CLOSE(&record);
            std::printf("DOWNLOAD 0x%08X 0x%08X\n", r, closed);
        } else if (arg == "dumptarget" && i + 3 < argc) {
            const uint32_t at = uint32_t(std::strtoul(argv[++i], nullptr, 0));
            const uint32_t length = uint32_t(std::strtoul(argv[++i], nullptr, 0));
            std::ofstream out(argv[++i], std::ios::binary);
            for (uint32_t k = 0; k < length; ++k) {
                // Indexing the map creates absent bytes as zero, so addresses never written come
                // out as 0.
                out.put(char(sim.target[at + k]));
            }
        } else if (arg == "--fail-timeout") {
            // The value is the number of the call that fails, here the first, so this belongs
            // before init.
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
            // Stops here without the closing list of command words, though the commands before
            // this argument have already run.
            return Usage();
        }
    }
    // One list for the whole run, in the order Words gives them.
    std::printf("cmds");
    for (uint16_t word : sim.Words()) {
        std::printf(" %04X", word);
    }
    std::printf("\n");
    return 0;
}
