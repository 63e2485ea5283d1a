// Feeds fuzzed bytes as an update INI file and its settings file (split at
// the first NUL byte) to the lookup of the firmware file they name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common/IniPairFiles.h"
#include "link/FirmwareUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string ini = fuzz::WriteIniPair(data, size);
    const std::string& base = fuzz::IniPairBase();
    std::string firmware;
    if (FirmwareFileOf(ini, "BFWFileNameVeska", &firmware) == 0 &&
        (firmware.compare(0, base.size() + 1, base + "/") != 0 || firmware.find("/../") != std::string::npos)) {
        __builtin_trap();
    }
    return 0;
}
