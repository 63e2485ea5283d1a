/*
 * Keeps a dependency's name and version beside two separate maps, keyed by platform, for library
 * paths and file names. Text keys are turned into platforms first and then stored through the enum
 * overloads. The maps are filled independently, so a platform can have a path without a file name.
 */
#include "core/JsonSupportFileInfoEntry.h"

#include "core/CoreConstants.h"
#include "core/JsonSupportFileName.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

std::string lookUp(const std::map<JsonSupportType::Platform, std::string>& texts, JsonSupportType::Platform platform)
{
    const auto found = texts.find(platform);
    return found == texts.end() ? std::string{} : found->second;
}

}  // namespace

// A name that maps to no known dependency still builds an entry, with NONE as its name.
JsonSupportFileInfoEntry::JsonSupportFileInfoEntry(const std::string& name, const std::string& version)
    : JsonSupportFileInfoEntry(JsonSupportFileName::mapsStringToDependencyName(name), version)
{
}

JsonSupportFileInfoEntry::JsonSupportFileInfoEntry(JsonSupportType::DependencyName name, const std::string& version)
    : name_(name), version_(version)
{
}

std::string JsonSupportFileInfoEntry::getRelativeFilePathForPlatform(JsonSupportType::Platform platform) const
{
    return lookUp(relativePaths_, platform);
}

std::string JsonSupportFileInfoEntry::getFileNameForPlatform(JsonSupportType::Platform platform) const
{
    return lookUp(fileNames_, platform);
}

bool JsonSupportFileInfoEntry::isPlatformExist(JsonSupportType::Platform platform) const
{
    // Only the path map counts here: a platform that was given just a file name is reported as
    // absent.
    return relativePaths_.count(platform) != 0;
}

void JsonSupportFileInfoEntry::addRelativeFilePathForPlatform(JsonSupportType::Platform platform,
                                                              const std::string& path)
{
    relativePaths_.emplace(platform, path);
}

void JsonSupportFileInfoEntry::addRelativeFilePathForPlatform(const std::string& platformKey, const std::string& path)
{
    // Unknown keys all become NONE and so share one slot: after two of them, only the first one's
    // path is kept.
    addRelativeFilePathForPlatform(mapStringtoPlatform(platformKey), path);
}

void JsonSupportFileInfoEntry::addFileNameForPlatform(JsonSupportType::Platform platform, const std::string& fileName)
{
    fileNames_.emplace(platform, fileName);
}

void JsonSupportFileInfoEntry::addFileNameForPlatform(const std::string& platformKey, const std::string& fileName)
{
    addFileNameForPlatform(mapStringtoPlatform(platformKey), fileName);
}

JsonSupportType::Platform JsonSupportFileInfoEntry::mapStringtoPlatform(const std::string& key)
{
    // Only the key is lowered, so the constants must be lower case for a match.
    const std::string lower = Utility::toLowercase(key);
    if (lower == WINDOWS_JSON_KEY) return JsonSupportType::Platform::WINDOWS;
    if (lower == LINUX_JSON_KEY) return JsonSupportType::Platform::LINUX;
    if (lower == MACOS_JSON_KEY) return JsonSupportType::Platform::MACOS;
    return JsonSupportType::Platform::NONE;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
