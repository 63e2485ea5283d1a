// Feeds fuzzed bytes as a monitor-program file, a firmware file and an FPGA
// design file to their parsers: the monitor program's runs lie below the top
// of the address space and within their limit, and a firmware file's blocks
// lie inside the area it was read for, each address once.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/FirmwareUpdate.h"
#include "link/FpgaDownload.h"
#include "link/LineReader.h"
#include "link/MonpDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LineReader monitor(text);
    ReadMonitorProgram(monitor, [](const MonitorRun& run) -> uint32_t {
        if (run.data.empty() || run.data.size() >= kMonitorRunMax ||
            uint64_t(run.address) + run.data.size() > uint64_t(1) << 32) {
            __builtin_trap();
        }
        return 0;
    });

    const EmuArea area{0xFFF68000, 0x98000};
    LineReader firmware(text);
    ParseMotVeska(firmware, RunningFirmware{0xFFF88000, 0x01020304, 5, 1}, area);
    uint64_t previousEnd = 0;
    for (const CSRecordBlock_Veska* b = m_CSrecord_Veska.head; b != nullptr; b = b->next) {
        const uint64_t end = uint64_t(b->address) + b->length;
        if (b->length == 0 || b->length > fwupd::kRunMax || b->address < area.start ||
            end > uint64_t(area.start) + area.size || b->address < previousEnd) {
            __builtin_trap();
        }
        previousEnd = end;
    }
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
