// Feeds fuzzed bytes as the emulator's replies, through the host transport
// callbacks, to the emulator-memory reads, writes and fills, the select ID,
// the target power command with its power-source read, the Veska's facility
// commands, the D0 FIFO and the serial-port queries. A refused or failed
// query leaves its outputs as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "fuzz/common/EmuReplyStream.h"
#include "link/QMXEmuCmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EmuReplyStream::Start(data, size);
    uint8_t memory[64] = {};
    QMXDurraCmd_CPUR(0x06000000, 2, 16, memory);
    QMXDurraCmd_CPUR(0x1001, 0, 3, memory);
    const uint8_t written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t copy[8];
    std::memcpy(copy, written, sizeof copy);
    QMXDurraCmd_CPUW(0x06000000, 2, 2, copy);
    if (std::memcmp(copy, written, sizeof copy) != 0) {
        std::abort();
    }
    QMXDurraCmd_CPUF(0x2000, 1, 4, written);
    QMXDurraCmd_CPURF(0x2000, 0, 4, 0x12, 0x0F);

    QMXDurraCmd_SetSELID(3, "EMU");
    // The host's buffer holds the longest select ID it could have stored.
    uint32_t length = 0xDEAD;
    char characters[31];
    if (QMXDurraCmd_GetSELID(&length, characters) == 0 && length > sizeof characters) {
        std::abort();
    }

    QMXVeskaCmd_EXTPWR2(1, 33);
    QMXVeskaCmd_EXTPWR2(4, 50);
    QMXVeskaCmd_EXTPWR2(0, 0);
    QMXVeskaCmd_SetQynConf(1);
    QMXVeskaCmd_SetMonitorPointAddr();
    QMXVeskaCmd_SetACTLED(1);
    uint8_t fifo[2048];
    QMXDurraCmd_GetD0FIFO(fifo);

    uint32_t rate = 7, second = 7;
    if (QMXDurraCmd_GetSCIBR(&rate, &second) != 0 && (rate != 7 || second != 7)) {
        std::abort();
    }
    uint16_t control = 7;
    if (QMXDurraCmd_GetSCICTRL(&control) != 0 && control != 7) {
        std::abort();
    }
    QMXDurraCmd_SetSCIBR(115200);
    QMXDurraCmd_SetSCICTRL(3);
    return 0;
}
