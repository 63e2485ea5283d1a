/*
 * Splits a dotted file name into tokens, reads the dependency from the first one, and orders two
 * names by comparing their tokens from left to right. Each pair of tokens is cut at hyphens and
 * compared by leading number, then by suffix. A name with fewer than six parts is never greater
 * than another, and the ordering does not check that either name is valid.
 */
#include "core/JsonSupportFileName.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/CoreConstants.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// The leading number of a version part as a standard string-to-int
// conversion reads it: blanks, an optional "+", then digits; whatever
// follows them is ignored. Kept as its digits without leading zeros, so a
// number of any length compares by its value.
std::optional<std::string> leadingNumber(const std::string& piece)
{
    std::size_t at = 0;
    while (at < piece.size() && std::isspace(static_cast<unsigned char>(piece[at]))) ++at;
    if (at < piece.size() && piece[at] == '+') ++at;
    const std::size_t first = at;
    while (at < piece.size() && piece[at] >= '0' && piece[at] <= '9') ++at;
    if (at == first) return std::nullopt;
    // "007" becomes "7". For "000" the search runs past the digits, min() brings it back to their
    // end, and zero is kept as an empty string, which is shorter than any other number.
    const std::size_t significant = std::min(piece.find_first_not_of('0', first), at);
    return piece.substr(significant, at - significant);
}

bool numberIsGreater(const std::string& a, const std::string& b)
{
    // Without leading zeros the longer number is the larger: "10" beats "9", which a plain text
    // comparison would reverse.
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

constexpr std::uint32_t PARTS_OF_FULL_VERSION_NAME = 6;

}  // namespace

JsonSupportFileName::JsonSupportFileName(const std::string& fileName) : fullFileName_(fileName)
{
    numberOfParts_ = Utility::splitByDelimiter(tokensList_, fileName, '.');
    // With two parts or fewer the dependency and second prefix are not set here, and
    // isValidJsonSupportFileName() rejects the name.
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
    // The count is tested first because the next check reads tokensList_[1].
    if (numberOfParts_ <= 2 || isForInvalidDependency()) return false;
    if (Utility::toLowercase(tokensList_[1]) != BRSA_JSON_FILE_NAME_SECOND_PREFIX) return false;
    return Utility::toLowercase(tokensList_.back()) == JSON_EXTENSION_LOWERCASE;
}

bool JsonSupportFileName::firstOptionIsGreater(const std::string& first, const std::string& second)
{
    std::vector<std::string> a;
    std::vector<std::string> b;
    Utility::splitByDelimiter(a, first, '-');
    Utility::splitByDelimiter(b, second, '-');
    const std::string aLeading = a.empty() ? std::string{} : a[0];
    const std::string bLeading = b.empty() ? std::string{} : b[0];
    const std::optional<std::string> aNumber = leadingNumber(aLeading);
    if (!aNumber) return aLeading > bLeading;
    const std::optional<std::string> bNumber = leadingNumber(bLeading);
    if (!bNumber) return true;
    if (*aNumber != *bNumber) return numberIsGreater(*aNumber, *bNumber);
    const std::string aSuffix = a.size() > 1 ? a[1] : std::string{};
    const std::string bSuffix = b.size() > 1 ? b[1] : std::string{};
    // The numbers are equal here, so a second token without a suffix cannot be exceeded: "3-rc"
    // against "3" gives false, while "3" against "3-rc" goes on and gives true.
    if (bSuffix.empty()) return false;
    // A release is newer than any of its suffixed pre-releases.
    return aSuffix.empty() || aSuffix > bSuffix;
}

bool JsonSupportFileName::operator>(const JsonSupportFileName& other) const
{
    // Names that differ only in letter case count as the same, so neither is greater.
    if (numberOfParts_ < PARTS_OF_FULL_VERSION_NAME ||
        Utility::toLowercase(fullFileName_) == Utility::toLowercase(other.fullFileName_)) {
        return false;
    }
    if (other.numberOfParts_ < PARTS_OF_FULL_VERSION_NAME) return true;
    const std::vector<std::string> tokens = comparedTokens();
    const std::vector<std::string> otherTokens = other.comparedTokens();
    const std::size_t common = std::min(tokens.size(), otherTokens.size());
    bool greater = false;
    bool equal = true;
    // The first differing token decides. For 1.4.0 against 1.3.9, 4 beats 3 and the loop ends
    // before 0 meets 9.
    for (std::size_t i = 0; i < common && !greater && equal; ++i) {
        greater = firstOptionIsGreater(tokens[i], otherTokens[i]);
        equal = tokens[i] == otherTokens[i];
    }
    if (!greater && equal) greater = tokens.size() > otherTokens.size();
    return greater;
}

std::vector<std::string> JsonSupportFileName::comparedTokens() const
{
    std::vector<std::string> tokens = tokensList_;
    // Left in place, the extension would be compared with a version part whenever one name has
    // more parts than the other. Popping from a copy keeps tokensList_ whole for the validity
    // check.
    if (!tokens.empty() && tokens.back() == JSON_EXTENSION_LOWERCASE) tokens.pop_back();
    return tokens;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
