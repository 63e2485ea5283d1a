// Feeds fuzzed bytes as the older emulators' update INI file and its
// settings file (split at the first NUL byte) to the lookup of the S-record
// file they name: a name found lies inside the base folder and is bounded,
// and a refusal names nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common/IniPairFiles.h"
#include "firstgen/FirmwareNoxaDurra.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string ini = fuzz::WriteIniPair(data, size);
    const std::string& base = fuzz::IniPairBase();
    for (uint16_t type : {1, 2}) {
        std::string firmware;
        const uint32_t r = firstgen::FirmwarePathOf_NoxaDurra(ini, type, &firmware);
        if (r == 0 && (firmware.size() > 259 || firmware.compare(0, base.size() + 1, base + "/") != 0 ||
                       firmware.find("/../") != std::string::npos)) {
            __builtin_trap();
        }
        if (r != 0 && !firmware.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
