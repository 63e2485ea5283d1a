// Feeds fuzzed bytes as a monitor-program file, a firmware file and an FPGA
// design file to their parsers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/FirmwareUpdate.h"
#include "link/FpgaDownload.h"
#include "link/MonpDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<MonitorRun> runs;
    ParseMonitorProgram(text, &runs);
    ParseMotVeska(text, RunningFirmware{0xFFF88000, 0x01020304, 5, 1});
    free_CSRecord_Veska();
    for (bool veska : {false, true}) {
        if (const auto part = ParseBitstreamHeader(data, uint32_t(size), veska)) {
            if (uint64_t(part->offset) + part->length > size) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
