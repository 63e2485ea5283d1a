// Feeds fuzzed bytes as an update INI file and its settings file (split at
// the first NUL byte) to the lookup of the firmware file they name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/FirmwareUpdate.h"

namespace {

const std::string& Base()
{
    static const std::string base = [] {
        char pattern[] = "/tmp/qmx_ini_pair_XXXXXX";
        const std::string made = mkdtemp(pattern);
        std::system(("mkdir -p '" + made + "/update' '" + made + "/fw'").c_str());
        return made;
    }();
    return base;
}

void Write(const std::string& path, const char* data, size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const std::string all(text, size);
    const size_t cut = std::min(all.find('\0'), size);
    const std::string ini = Base() + "/update/upd.ini";
    Write(ini, text, cut);
    Write(Base() + "/settings.ini", text + std::min(cut + 1, size), size - std::min(cut + 1, size));
    std::string firmware;
    if (FirmwareFileOf(ini, "BFWFileNameVeska", &firmware) == 0 &&
        (firmware.compare(0, Base().size() + 1, Base() + "/") != 0 || firmware.find("/../") != std::string::npos)) {
        __builtin_trap();
    }
    return 0;
}
