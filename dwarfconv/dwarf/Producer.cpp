#include "dwarf/Producer.h"

#include <algorithm>
#include <regex>

namespace dwc {

namespace {

const std::regex VERSION_PATTERN("V(\\d+\\.\\d+\\.\\d+)", std::regex::ECMAScript);
constexpr std::string_view FIRST_CURRENT_VERSION = "3.08.00";

}  // namespace

std::vector<int32_t> splitVersion(std::string_view text)
{
    std::vector<int32_t> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = std::min(text.find('.', start), text.size());
        int64_t value = 0;
        for (size_t i = start; i < dot; ++i) {
            if (text[i] < '0' || text[i] > '9') break;
            value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
        }
        parts.push_back(int32_t(value));
        if (dot == text.size()) return parts;
        start = dot + 1;
    }
}

bool isCurrentOrvcVersion(std::string_view producer)
{
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(producer.begin(), producer.end(), match, VERSION_PATTERN)) return true;
    const std::vector<int32_t> have = splitVersion(std::string_view(&*match[1].first, size_t(match[1].length())));
    const std::vector<int32_t> want = splitVersion(FIRST_CURRENT_VERSION);
    for (size_t i = 0; i < std::max(have.size(), want.size()); ++i) {
        const int32_t a = i < have.size() ? have[i] : 0;
        const int32_t b = i < want.size() ? want[i] : 0;
        if (a != b) return a > b;
    }
    return true;
}

ProducerVerdict judgeProducers(const std::vector<std::string>& producers)
{
    ProducerVerdict verdict;
    bool orvcSeen = false;
    for (const std::string& producer : producers) {
        if (producer.find("Tessaro") == std::string::npos) verdict.ownToolchain = false;
        if (producer.find("LLVM") != std::string::npos) verdict.llvm = true;
        if (!orvcSeen && producer.find("ORVC") != std::string::npos) {
            orvcSeen = true;
            verdict.orvcCurrent = isCurrentOrvcVersion(producer);
        }
    }
    return verdict;
}

ProducerVerdict unreadProducers()
{
    ProducerVerdict verdict;
    verdict.ownToolchain = false;
    return verdict;
}

}  // namespace dwc
