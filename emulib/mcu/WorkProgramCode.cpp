#include "mcu/WorkProgramCode.h"

// The core's machine code for these programs is not in this source tree yet.
// Until it is supplied, every piece is no-operation code and each program
// ends in a one-byte return, so a program written to the target returns at
// once instead of running into undefined bytes.
namespace {

constexpr uint8_t kNop = 0x03, kReturn = 0x02;

template <size_t N>
constexpr std::array<uint8_t, N> Piece(bool endsProgram)
{
    std::array<uint8_t, N> bytes{};
    bytes.fill(kNop);
    if (endsProgram) {
        bytes[N - 1] = kReturn;
    }
    return bytes;
}

}  // namespace

const std::array<uint8_t, srm::kProgramSize> s_bySrmWorkProgram = Piece<srm::kProgramSize>(true);
const std::array<uint8_t, srm::kLaterCoreSize> s_bySrmWorkProgramOrvv2 = Piece<srm::kLaterCoreSize>(false);
const std::array<uint8_t, srm::kDpfpuSize> s_bySrmWorkProgramDPFPU = Piece<srm::kDpfpuSize>(true);
