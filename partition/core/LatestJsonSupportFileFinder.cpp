#include "core/LatestJsonSupportFileFinder.h"

#include <algorithm>
#include <vector>

#include "core/CoreConstants.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

bool LatestJsonSupportFileFinder::loadLatestJsonSupportFilesIntoDependencyMap(const std::string& directory)
{
    std::string searched = directory;
    Utility::addTrailingSlash(searched);
    Utility::fixPath(searched);

    std::vector<std::string> listed;
    Utility::getAllFilesWithPatternFromPath(listed, searched, JSON_SUPPORT_FILE_PATTERN);
    if (listed.empty()) return false;

    std::vector<JsonSupportFileName> names(listed.begin(), listed.end());
    std::sort(names.begin(), names.end(), compareByVersion);

    dependencyMap_.clear();
    bool found = false;
    for (const JsonSupportFileName& name : names) {
        if (!name.isValidJsonSupportFileName()) continue;
        dependencyMap_.emplace(name.getDependencyName(), searched + name.getFullFileName());
        found = true;
    }
    return found;
}

bool LatestJsonSupportFileFinder::getSupportFilePathForDependency(JsonSupportType::DependencyName dependency,
                                                                  std::string& path) const
{
    const auto chosen = dependencyMap_.find(dependency);
    if (chosen == dependencyMap_.end()) return false;
    path = chosen->second;
    return true;
}

bool LatestJsonSupportFileFinder::compareByVersion(const JsonSupportFileName& first,
                                                   const JsonSupportFileName& second)
{
    return first > second;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
