#include "mcu/WorkProgramCode.h"

#include <initializer_list>

// The library's own programs for the work area. They do no work on the
// target: each runs straight through to a one-byte return at its end. Every
// place the assembly patches an address into is data, so a short branch
// jumps over it; every piece the assembly may leave out or replace is
// no-operation code, so any choice of pieces runs through as well.
namespace {

constexpr uint8_t kNop = 0x03, kReturn = 0x02, kShortBranch = 0x2E;

// A jump from `at` over the data up to `to`.
struct Skip {
    uint32_t at;
    uint32_t to;
};

template <size_t N>
constexpr std::array<uint8_t, N> Program(std::initializer_list<Skip> skips)
{
    std::array<uint8_t, N> bytes{};
    bytes.fill(kNop);
    for (const Skip& s : skips) {
        bytes[s.at] = kShortBranch;
        bytes[s.at + 1] = uint8_t(s.to - s.at);
    }
    bytes[N - 1] = kReturn;
    return bytes;
}

}  // namespace

// Patched: 11-14 and 19-22, 212-215, 387-390 and 404-407.
const std::array<uint8_t, srm::kProgramSize> s_bySrmWorkProgram =
    Program<srm::kProgramSize>({{9, 23}, {210, 216}, {385, 408}});
// Pieces of later cores: no addresses in them.
const std::array<uint8_t, srm::kLaterCoreSize> s_bySrmWorkProgramOrvv2 = [] {
    std::array<uint8_t, srm::kLaterCoreSize> bytes{};
    bytes.fill(kNop);
    return bytes;
}();
// Patched: 11-14 and 19-22, 490-493, 947-950 and 964-967.
const std::array<uint8_t, srm::kDpfpuSize> s_bySrmWorkProgramDPFPU =
    Program<srm::kDpfpuSize>({{9, 23}, {488, 494}, {945, 968}});
// Patched: 11-14 and 19-22, 460-463, 887-890 and 904-907.
const std::array<uint8_t, srm::kOlderDpfpuSize> s_bySrmWorkProgramOlderDPFPU =
    Program<srm::kOlderDpfpuSize>({{9, 23}, {458, 464}, {885, 908}});
// Patched: 24-27 and 49-52.
const std::array<uint8_t, srm::kMonitorSize> s_byMonitorPointProgram =
    Program<srm::kMonitorSize>({{22, 28}, {47, 53}});
