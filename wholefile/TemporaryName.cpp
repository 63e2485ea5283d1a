#include "wholefile/TemporaryName.h"

#include <algorithm>

namespace wholefile {

namespace {

// Where the target's last name component starts.
size_t ComponentStart(const std::string& target)
{
    const size_t end = target.find_last_of(kComponentEnds);
    return end == std::string::npos ? 0 : end + 1;
}

}  // namespace

std::string TemporaryName(const std::string& target, uint32_t n, size_t stem)
{
    const size_t start = ComponentStart(target);
    const size_t kept = stem < target.size() - start ? start + stem : target.size();
    return target.substr(0, kept) + ".~" + char('0' + n / 10 % 10) + char('0' + n % 10);
}

bool ShortenStem(const std::string& target, size_t* stem)
{
    const size_t length = std::min(*stem, target.size() - ComponentStart(target));
    if (length == 0) {
        return false;
    }
    size_t cut = length > kTemporarySuffixLength ? length - kTemporarySuffixLength : 0;
    // A byte below 0x80 ends a character in UTF-8 and in the double-byte
    // code pages alike, so the stem ends after one or is empty.
    const char* component = target.data() + ComponentStart(target);
    while (cut > 0 && static_cast<unsigned char>(component[cut - 1]) >= 0x80) {
        --cut;
    }
    *stem = cut;
    return true;
}

}  // namespace wholefile
