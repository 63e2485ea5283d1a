// What one runtime-dependency file says: the dependency, its version and
// where its library lies for each platform.
#pragma once

#include <map>
#include <string>

#include "core/JsonSupportType.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class JsonSupportFileInfoEntry {
public:
    JsonSupportFileInfoEntry() = default;
    JsonSupportFileInfoEntry(const std::string& name, const std::string& version);
    JsonSupportFileInfoEntry(JsonSupportType::DependencyName name, const std::string& version);
    virtual ~JsonSupportFileInfoEntry() = default;
    JsonSupportFileInfoEntry(const JsonSupportFileInfoEntry&) = default;
    JsonSupportFileInfoEntry& operator=(const JsonSupportFileInfoEntry&) = default;

    JsonSupportType::DependencyName getName() const { return name_; }
    const std::string& getVersion() const { return version_; }
    void setName(JsonSupportType::DependencyName name) { name_ = name; }
    void setVersion(const std::string& version) { version_ = version; }

    // Empty when the platform has none.
    std::string getRelativeFilePathForPlatform(JsonSupportType::Platform platform) const;
    std::string getFileNameForPlatform(JsonSupportType::Platform platform) const;
    bool isPlatformExist(JsonSupportType::Platform platform) const;

    // The first entry of a platform stays.
    void addRelativeFilePathForPlatform(JsonSupportType::Platform platform, const std::string& path);
    void addRelativeFilePathForPlatform(const std::string& platformKey, const std::string& path);
    void addFileNameForPlatform(JsonSupportType::Platform platform, const std::string& fileName);
    void addFileNameForPlatform(const std::string& platformKey, const std::string& fileName);

    // Any letter case; unknown keys give NONE.
    static JsonSupportType::Platform mapStringtoPlatform(const std::string& key);

private:
    JsonSupportType::DependencyName name_ = JsonSupportType::DependencyName::NONE;
    std::string version_;
    std::map<JsonSupportType::Platform, std::string> relativePaths_;
    std::map<JsonSupportType::Platform, std::string> fileNames_;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
