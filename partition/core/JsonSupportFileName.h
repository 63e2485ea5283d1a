// The name of one runtime-dependency file and its version order:
// <dependency>.brsa_runtime_dependencies.<version>.json
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/JsonSupportType.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class JsonSupportFileName {
public:
    JsonSupportFileName() = default;
    explicit JsonSupportFileName(const std::string& fileName);
    virtual ~JsonSupportFileName() = default;
    JsonSupportFileName(const JsonSupportFileName&) = default;
    JsonSupportFileName& operator=(const JsonSupportFileName&) = default;

    void setNumberOfParts(std::uint32_t parts) { numberOfParts_ = parts; }
    std::uint32_t getNumberOfParts() const { return numberOfParts_; }
    void setDependencyName(JsonSupportType::DependencyName name) { dependencyName_ = name; }
    JsonSupportType::DependencyName getDependencyName() const { return dependencyName_; }
    void setFixedSecondPrefix(const std::string& prefix) { fixedSecondPrefix_ = prefix; }
    const std::string& getFixedSecondPrefix() const { return fixedSecondPrefix_; }
    void setFullFileName(const std::string& name) { fullFileName_ = name; }
    const std::string& getFullFileName() const { return fullFileName_; }
    const std::vector<std::string>& getTokensList() const { return tokensList_; }

    bool isForInvalidDependency() const { return dependencyName_ == JsonSupportType::DependencyName::NONE; }
    bool isForJLink() const { return dependencyName_ == JsonSupportType::DependencyName::JLINK; }
    bool isForQvl() const { return dependencyName_ == JsonSupportType::DependencyName::QVL; }
    bool isForPartnerEmu() const { return dependencyName_ == JsonSupportType::DependencyName::PARTNER; }

    // Any letter case; unknown texts give NONE.
    static JsonSupportType::DependencyName mapsStringToDependencyName(const std::string& text);

    // More than two parts, a known dependency, the second prefix and the
    // "json" extension (any letter case). The version parts are not looked at.
    bool isValidJsonSupportFileName() const;

    // Newer than the other name. Only names of at least six parts are newer
    // than anything; the parts then compare one by one from the dependency
    // on, up to the first that is greater or differs, and a longer version
    // wins over its prefix. Not an ordering: two names may each be newer
    // than the other, or neither.
    bool operator>(const JsonSupportFileName& other) const;
    // One part against another by their leading numbers, "-suffix" deciding
    // between equal ones; a part without a leading number compares as text.
    static bool firstOptionIsGreater(const std::string& first, const std::string& second);

private:
    std::vector<std::string> comparedTokens() const;

    std::uint32_t numberOfParts_ = 0;
    std::string fullFileName_;
    JsonSupportType::DependencyName dependencyName_ = JsonSupportType::DependencyName::NONE;
    std::string fixedSecondPrefix_;
    std::vector<std::string> tokensList_;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
