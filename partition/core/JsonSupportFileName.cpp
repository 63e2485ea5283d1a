#include "core/JsonSupportFileName.h"

#include <algorithm>

#include "core/CoreConstants.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// One dot-separated part: a number with an optional "-suffix", or any text.
struct VersionPart {
    bool numeric = false;
    std::string digits;  // without leading zeros
    std::string suffix;
    std::string text;
};

VersionPart readPart(const std::string& part)
{
    std::vector<std::string> pieces;
    Utility::splitByDelimiter(pieces, part, '-');
    VersionPart result;
    result.text = part;
    const std::string leading = pieces.empty() ? std::string{} : pieces[0];
    result.numeric = !leading.empty() && std::all_of(leading.begin(), leading.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    if (!result.numeric) return result;
    // Compared as digit strings, so no length of number can overflow.
    result.digits = leading.substr(std::min(leading.find_first_not_of('0'), leading.size()));
    if (pieces.size() > 1) result.suffix = pieces[1];
    return result;
}

std::weak_ordering comparePart(const std::string& first, const std::string& second)
{
    const VersionPart a = readPart(first);
    const VersionPart b = readPart(second);
    if (a.numeric != b.numeric) return a.numeric <=> b.numeric;
    if (!a.numeric) return a.text <=> b.text;
    if (const auto order = a.digits.size() <=> b.digits.size(); order != 0) return order;
    if (const auto order = a.digits <=> b.digits; order != 0) return order;
    // A release is newer than any of its suffixed pre-releases.
    if (a.suffix.empty() != b.suffix.empty()) return a.suffix.empty() ? std::weak_ordering::greater
                                                                       : std::weak_ordering::less;
    return a.suffix <=> b.suffix;
}

constexpr std::uint32_t PARTS_OF_FULL_VERSION_NAME = 6;

}  // namespace

JsonSupportFileName::JsonSupportFileName(const std::string& fileName) : fullFileName_(fileName)
{
    numberOfParts_ = Utility::splitByDelimiter(tokensList_, fileName, '.');
    if (numberOfParts_ > 2) {
        dependencyName_ = mapsStringToDependencyName(tokensList_[0]);
        fixedSecondPrefix_ = tokensList_[1];
    }
}

JsonSupportType::DependencyName JsonSupportFileName::mapsStringToDependencyName(const std::string& text)
{
    const std::string lower = Utility::toLowercase(text);
    if (lower == QVL_JSON_SUPPORT_FILENAME_PREFIX) return JsonSupportType::DependencyName::QVL;
    if (lower == JLINK_JSON_SUPPORT_FILENAME_PREFIX) return JsonSupportType::DependencyName::JLINK;
    if (lower == PARTNER_JSON_SUPPORT_FILENAME_PREFIX) return JsonSupportType::DependencyName::PARTNER;
    return JsonSupportType::DependencyName::NONE;
}

bool JsonSupportFileName::isValidJsonSupportFileName() const
{
    if (numberOfParts_ <= 2 || tokensList_.size() != numberOfParts_ || isForInvalidDependency()) return false;
    if (Utility::toLowercase(tokensList_[1]) != BRSA_JSON_FILE_NAME_SECOND_PREFIX) return false;
    if (Utility::toLowercase(tokensList_.back()) != JSON_EXTENSION_LOWERCASE) return false;
    return std::all_of(tokensList_.begin() + 2, tokensList_.end() - 1,
                       [](const std::string& part) { return readPart(part).numeric; });
}

bool JsonSupportFileName::firstOptionIsGreater(const std::string& first, const std::string& second)
{
    return comparePart(first, second) > 0;
}

std::vector<std::string> JsonSupportFileName::comparedTokens() const
{
    std::vector<std::string> tokens = tokensList_;
    if (!tokens.empty() && tokens.back() == JSON_EXTENSION_LOWERCASE) tokens.pop_back();
    return tokens;
}

std::strong_ordering JsonSupportFileName::compare(const JsonSupportFileName& other) const
{
    const bool fullVersion = numberOfParts_ >= PARTS_OF_FULL_VERSION_NAME;
    const bool otherFullVersion = other.numberOfParts_ >= PARTS_OF_FULL_VERSION_NAME;
    if (fullVersion != otherFullVersion) return fullVersion <=> otherFullVersion;

    const std::vector<std::string> tokens = comparedTokens();
    const std::vector<std::string> otherTokens = other.comparedTokens();
    const std::size_t common = std::min(tokens.size(), otherTokens.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::weak_ordering order = comparePart(tokens[i], otherTokens[i]);
        if (order != 0) return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (tokens.size() != otherTokens.size()) return tokens.size() <=> otherTokens.size();
    // Equal versions written differently (02 and 2): the name decides, so
    // that the choice never depends on the listing order.
    return fullFileName_ <=> other.fullFileName_;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
