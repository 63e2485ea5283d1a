// The name of one runtime-dependency file and its version order:
// <dependency>.brsa_runtime_dependencies.<version>.json
#pragma once

#include <compare>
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

    // A known dependency, the second prefix and the "json" extension (any
    // letter case), and a version whose every part reads as digits with an
    // optional "-suffix". Names that fail are never chosen.
    bool isValidJsonSupportFileName() const;

    // Newer than the other name. A strict total order: names with a version
    // of at least three parts come above all others; then the parts compare
    // from the dependency on (as written), numbers by value, a release above
    // its suffixed pre-releases, a longer version above its prefix; names
    // still equal compare by their text.
    bool operator>(const JsonSupportFileName& other) const { return compare(other) > 0; }
    // One part against another: numbers by value with the suffix rule above
    // any text, texts byte by byte.
    static bool firstOptionIsGreater(const std::string& first, const std::string& second);

private:
    std::strong_ordering compare(const JsonSupportFileName& other) const;
    std::vector<std::string> comparedTokens() const;

    std::uint32_t numberOfParts_ = 0;
    std::string fullFileName_;
    JsonSupportType::DependencyName dependencyName_ = JsonSupportType::DependencyName::NONE;
    std::string fixedSecondPrefix_;
    std::vector<std::string> tokensList_;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
