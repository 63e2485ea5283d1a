// Runtime-dependency files come from the program's folder: their content
// must never crash the reader, and their names must keep the version order
// strict (a sort with a broken order is undefined behaviour).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/JsonSupportFileName.h"
#include "core/JsonSupportFileParser.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    JsonSupportFileInfoEntry entry;
    if (JsonSupportFileParser::parseJsonSupportText(text, entry)) {
        for (auto platform : {JsonSupportType::Platform::NONE, JsonSupportType::Platform::WINDOWS,
                              JsonSupportType::Platform::LINUX, JsonSupportType::Platform::MACOS}) {
            entry.getRelativeFilePathForPlatform(platform);
            entry.getFileNameForPlatform(platform);
        }
    }

    const JsonSupportFileName candidate(text.substr(0, 255));
    candidate.isValidJsonSupportFileName();
    if (candidate > candidate) __builtin_trap();
    for (const char* known : {"qvl.brsa_runtime_dependencies.1.2.3.json", "qvl.brsa_runtime_dependencies.1.2.3-rc1.json",
                              "Qvl.brsa_runtime_dependencies.9.json", "jlink.brsa_runtime_dependencies.x.0.0.json"}) {
        const JsonSupportFileName other(known);
        if (candidate > other && other > candidate) __builtin_trap();
        if (candidate.getFullFileName() != other.getFullFileName() && !(candidate > other) && !(other > candidate))
            __builtin_trap();
    }
    return 0;
}
