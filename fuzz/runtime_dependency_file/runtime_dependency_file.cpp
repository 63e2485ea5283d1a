// Runtime-dependency files come from the program's folder: their content
// must never crash the reader, and whatever names lie there, the choice of
// the newest must end with one valid name of each dependency met (the
// version order is not a strict order, so nothing may rely on one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/JsonSupportFileName.h"
#include "core/JsonSupportFileParser.h"
#include "core/LatestJsonSupportFileFinder.h"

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

    // The input's lines as the names of one folder, with a few known ones.
    std::vector<std::string> names{"qvl.brsa_runtime_dependencies.1.2.3.json",
                                   "qvl.brsa_runtime_dependencies.1.2.3-rc1.json",
                                   "Qvl.brsa_runtime_dependencies.9.json", "jlink.brsa_runtime_dependencies.x.0.0.json"};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && names.size() < 64;) names.push_back(line.substr(0, 255));
    for (const std::string& name : names) {
        const JsonSupportFileName candidate(name);
        if (candidate > candidate) __builtin_trap();
    }
    for (const auto& [dependency, chosen] : LatestJsonSupportFileFinder::chooseNewest(names)) {
        const JsonSupportFileName name(chosen);
        if (std::find(names.begin(), names.end(), chosen) == names.end() || !name.isValidJsonSupportFileName() ||
            name.getDependencyName() != dependency) {
            __builtin_trap();
        }
    }
    return 0;
}
