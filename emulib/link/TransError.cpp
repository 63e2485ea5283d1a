/*
 * Translates a 16-bit status from the emulator into the library's 32-bit result code. The lookup
 * goes through the table of runs, then the one extra run, then the rows that depend on the
 * emulator type, and the first match wins. A status found nowhere becomes the unknown-status
 * error. The translation is one way, since different statuses can share a code.
 */
#include "link/TransError.h"

#include <array>

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"

namespace {

// Statuses first..last give code, code + 1, ... in order.
struct StatusRun {
    // Both ends are inclusive; a single status has first equal to last.
    uint16_t first;
    uint16_t last;
    uint32_t code;
};

// The runs do not overlap one another or the statuses in the tables below. Keep it so when adding
// one: this table is searched first, and a run reaching over 0x0140 would hide its type-dependent
// row.
constexpr std::array kRuns{
    StatusRun{0x0000, 0x0000, 0x00000000}, StatusRun{0x0001, 0x0002, 0x01000000},
    StatusRun{0x0102, 0x0105, 0x01010100}, StatusRun{0x0107, 0x0107, 0x01010105},
    StatusRun{0x0108, 0x0108, 0x01010200}, StatusRun{0x010B, 0x010C, 0x01010201},
    StatusRun{0x010F, 0x0110, 0x01010206}, StatusRun{0x0124, 0x0124, 0x01010209},
    StatusRun{0x0125, 0x0126, 0x01010210}, StatusRun{0x0130, 0x013A, 0x01010A00},
    StatusRun{0x0141, 0x0141, 0x01010B01}, StatusRun{0x0146, 0x0149, 0x01010B06},
    StatusRun{0x0150, 0x0152, 0x01010C00}, StatusRun{0x0207, 0x0208, 0x01030107},
    StatusRun{0x0218, 0x0218, 0x01030118}, StatusRun{0x021C, 0x021C, 0x0103011C},
    StatusRun{0x0300, 0x0301, 0x02000000}, StatusRun{0x0310, 0x0311, 0x02000100},
    StatusRun{0x0314, 0x0315, 0x02000104}, StatusRun{0x0319, 0x0319, 0x01020019},
    StatusRun{0x031C, 0x031C, 0x0103012C}, StatusRun{0x0321, 0x0321, 0x02000201},
    StatusRun{0x0323, 0x0324, 0x02000203}, StatusRun{0x0329, 0x0329, 0x0102000D},
    StatusRun{0x032A, 0x032A, 0x0200020A}, StatusRun{0x0330, 0x0331, 0x02000300},
    StatusRun{0x0343, 0x0348, 0x02000403}, StatusRun{0x034A, 0x034A, 0x0200040A},
    StatusRun{0x0350, 0x0359, 0x02000500}, StatusRun{0x0360, 0x0360, 0x01020005},
    StatusRun{0x0370, 0x0376, 0x02000700}, StatusRun{0x03B0, 0x03B0, 0x02000600},
    StatusRun{0x03C0, 0x03C0, 0x0103040D}, StatusRun{0x0400, 0x0401, 0x03000000},
    StatusRun{0x0403, 0x0404, 0x03000003}, StatusRun{0x0448, 0x0448, 0x0200050C},
    StatusRun{0x0450, 0x0450, 0x01070000}, StatusRun{0x0500, 0x0501, 0x01060000},
    StatusRun{0x0502, 0x0503, 0x01060003}, StatusRun{0x1600, 0x1600, 0x01010D00},
    StatusRun{0x1F00, 0x1F00, 0x01020009}, StatusRun{0x3000, 0x3003, 0x04000000},
    StatusRun{0x3010, 0x3011, 0x03000010}, StatusRun{0x3030, 0x3030, 0x03000302},
    StatusRun{0x3031, 0x3032, 0x03000300}, StatusRun{0x3050, 0x3054, 0x03000700},
    StatusRun{0x3060, 0x3061, 0x03000800}, StatusRun{0x3F00, 0x3F02, 0x03FFFF03},
    StatusRun{0x7F01, 0x7F01, 0x80000002}, StatusRun{0x7F03, 0x7F03, 0x01000001},
};

// Only the current emulators report these.
constexpr StatusRun kSecureRun{0x0338, 0x033B, 0x01020027};

// Statuses whose code depends on the emulator: {status, Veska, others}.
struct TypedStatus {
    // For example, 0x0144 gives 0x01010B04 on a Veska and 0x01010902 elsewhere, while 0x0145 gives
    // a Veska that second code.
    uint16_t status;
    uint32_t veska;
    uint32_t other;
};

constexpr std::array kTyped{
    TypedStatus{0x0140, 0x01010B00, 0x01010800}, TypedStatus{0x0142, 0x01010B02, 0x01010900},
    TypedStatus{0x0143, 0x01010B03, 0x01010901}, TypedStatus{0x0144, 0x01010B04, 0x01010902},
    TypedStatus{0x0145, 0x01010902, 0x01010801}, TypedStatus{0x0106, 0x01010801, qmx::kErrUnknownStatus},
    TypedStatus{0x010A, 0x01010800, qmx::kErrUnknownStatus}, TypedStatus{0x3033, 0x03000302, qmx::kErrUnknownStatus},
};

constexpr uint16_t kVeska = 5;

bool InRun(const StatusRun& run, uint16_t status) { return status >= run.first && status <= run.last; }

}  // namespace

uint32_t TransErrorForType(uint16_t status, uint16_t emulatorType)
{
    for (const StatusRun& run : kRuns) {
        if (InRun(run, status)) {
            // Status 0x0104 lies in the run from 0x0102, two steps in, so 0x01010100 becomes
            // 0x01010102.
            return run.code + (status - run.first);
        }
    }
    // Status 0x0339 gives 0x01020028. In the first version the run is skipped and its statuses end
    // as unknown.
    if (!qmx::kFirstVersion && InRun(kSecureRun, status)) {
        return kSecureRun.code + (status - kSecureRun.first);
    }
    for (const TypedStatus& row : kTyped) {
        if (row.status == status) {
            // Only type 5 takes the Veska column; any other value takes the second one.
            return emulatorType == kVeska ? row.veska : row.other;
        }
    }
    return qmx::kErrUnknownStatus;
}

// Uses the cached type, so translating an error starts no information read of its own.
uint32_t TransError(uint16_t status) { return TransErrorForType(status, CachedEmulatorType()); }
