#include "wholefile/TemporaryName.h"

#include <algorithm>

#include "wholefile/Seam.h"

namespace wholefile {

namespace {

// Whether a stem may end after this unit: a byte below 0x80 ends a
// character in UTF-8 and in the double-byte code pages alike, and a UTF-16
// unit ends one unless it opens a surrogate pair.
bool EndsACharacter(char unit) { return static_cast<unsigned char>(unit) < 0x80; }
bool EndsACharacter(wchar_t unit) { return unit < 0xD800 || unit > 0xDBFF; }

}  // namespace

template <class Char>
std::basic_string<Char> TemporaryName(const std::basic_string<Char>& name, uint64_t bits, size_t stem)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::basic_string<Char> temporary = name.substr(0, std::min(stem, name.size()));
    temporary += Char('.');
    temporary += Char('~');
    for (int shift = 60; shift >= 0; shift -= 4) {
        temporary += Char(kDigits[(bits >> shift) & 15]);
    }
    return temporary;
}

template <class Char>
bool ShortenStem(const std::basic_string<Char>& name, size_t* stem)
{
    const size_t length = std::min(*stem, name.size());
    if (length == 0) {
        return false;
    }
    size_t cut = length > kTemporarySuffixLength ? length - kTemporarySuffixLength : 0;
    while (cut > 0 && !EndsACharacter(name[cut - 1])) {
        --cut;
    }
    *stem = cut;
    return true;
}

template std::string TemporaryName(const std::string&, uint64_t, size_t);
template std::wstring TemporaryName(const std::wstring&, uint64_t, size_t);
template bool ShortenStem(const std::string&, size_t*);
template bool ShortenStem(const std::wstring&, size_t*);

int DrawNameBits(uint64_t* bits)
{
    if (const NameBits seam = SeamNameBits(); seam != nullptr) {
        *bits = seam();
        return 0;
    }
    return RandomBits(bits);
}

}  // namespace wholefile
