#include "core/LatestJsonSupportFileFinder.h"

#include <map>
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

    const std::map<JsonSupportType::DependencyName, std::string> newest = chooseNewest(listed);
    dependencyMap_.clear();
    for (const auto& [dependency, name] : newest) dependencyMap_.emplace(dependency, searched + name);
    return !newest.empty();
}

std::map<JsonSupportType::DependencyName, std::string>
LatestJsonSupportFileFinder::chooseNewest(const std::vector<std::string>& names)
{
    // The version order is not a strict weak order (02 and 2 are neither
    // greater nor equal, and mixed parts can be circular), which no sort
    // may be given: the newest of each dependency is found by one pass
    // instead. Of two names neither of which is newer the last by text is
    // taken, so that such names are chosen alike whatever the listing order.
    std::map<JsonSupportType::DependencyName, JsonSupportFileName> newest;
    for (const std::string& file : names) {
        const JsonSupportFileName name(file);
        if (!name.isValidJsonSupportFileName()) continue;
        const auto [chosen, first] = newest.emplace(name.getDependencyName(), name);
        if (first) continue;
        const JsonSupportFileName& held = chosen->second;
        if (compareByVersion(name, held) ||
            (!compareByVersion(held, name) && name.getFullFileName() > held.getFullFileName())) {
            chosen->second = name;
        }
    }
    std::map<JsonSupportType::DependencyName, std::string> files;
    for (const auto& [dependency, name] : newest) files.emplace(dependency, name.getFullFileName());
    return files;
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
