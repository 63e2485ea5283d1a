// Chooses the newest runtime-dependency file of each dependency in a directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/JsonSupportFileName.h"
#include "core/JsonSupportType.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class LatestJsonSupportFileFinder {
public:
    virtual ~LatestJsonSupportFileFinder() = default;

    // True when at least one usable file was found; the map then holds the
    // newest file of each dependency met.
    bool loadLatestJsonSupportFilesIntoDependencyMap(const std::string& directory);
    // False, with the path untouched, when no file was found for it.
    bool getSupportFilePathForDependency(JsonSupportType::DependencyName dependency, std::string& path) const;
    // Whether the first name is newer than the second.
    static bool compareByVersion(const JsonSupportFileName& first, const JsonSupportFileName& second);
    // The newest valid file name of each dependency among the names.
    static std::map<JsonSupportType::DependencyName, std::string> chooseNewest(const std::vector<std::string>& names);

private:
    std::map<JsonSupportType::DependencyName, std::string> dependencyMap_;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
