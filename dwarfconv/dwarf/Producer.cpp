#include "dwarf/Producer.h"

#include <algorithm>
#include <optional>

namespace dwc {

namespace {

constexpr std::string_view FIRST_CURRENT_VERSION = "3.08.00";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The capture of the first match of "V(\d+\.\d+\.\d+)" in text. A V,
// a dot and a digit are never the same byte, so each run of digits is taken
// whole, with nothing to give back, and the bytes a V leads to hold no other
// V: each byte is looked at once. A regular-expression engine would recurse
// for every digit and overflow the stack on a long producer.
std::optional<std::string_view> findVersion(std::string_view text)
{
    for (size_t v = text.find('V'); v != std::string_view::npos; v = text.find('V', v + 1)) {
        size_t at = v + 1;
        for (int parts = 1;; ++parts) {
            const size_t digits = at;
            while (at < text.size() && isDigit(text[at])) ++at;
            if (at == digits) break;
            if (parts == 3) return text.substr(v + 1, at - v - 1);
            if (at == text.size() || text[at] != '.') break;
            ++at;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<int32_t> splitVersion(std::string_view text)
{
    std::vector<int32_t> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = std::min(text.find('.', start), text.size());
        int64_t value = 0;
        for (size_t i = start; i < dot; ++i) {
            if (!isDigit(text[i])) break;
            value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
        }
        parts.push_back(int32_t(value));
        if (dot == text.size()) return parts;
        start = dot + 1;
    }
}

bool isCurrentOrvcVersion(std::string_view producer)
{
    const std::optional<std::string_view> version = findVersion(producer);
    if (!version) return true;
    const std::vector<int32_t> have = splitVersion(*version);
    const std::vector<int32_t> want = splitVersion(FIRST_CURRENT_VERSION);
    for (size_t i = 0; i < std::max(have.size(), want.size()); ++i) {
        const int32_t a = i < have.size() ? have[i] : 0;
        const int32_t b = i < want.size() ? want[i] : 0;
        if (a != b) return a > b;
    }
    return true;
}

ProducerMarks marksOf(std::string_view producer)
{
    const size_t start = 0;
    return marksOfSuffixes(producer.data(), producer.size(), {&start, 1}).front();
}

std::vector<ProducerMarks> marksOfSuffixes(const char* bytes, size_t end, std::span<const size_t> starts)
{
    constexpr std::string_view TESSARO = "Tessaro", LLVM = "LLVM", ORVC = "ORVC";
    const auto at = [&](size_t p, std::string_view word) {
        return end - p >= word.size() && std::string_view(bytes + p, word.size()) == word;
    };
    std::vector<ProducerMarks> marks;
    marks.reserve(starts.size());
    // What the bytes from p to the end hold, taken from the end back.
    ProducerMarks behind;
    size_t p = end;
    for (const size_t start : starts) {
        while (p > start) {
            --p;
            behind.tessaro = behind.tessaro || at(p, TESSARO);
            behind.llvm = behind.llvm || at(p, LLVM);
            behind.orvc = behind.orvc || at(p, ORVC);
        }
        marks.push_back(behind);
    }
    return marks;
}

ProducerVerdict judgeProducers(std::span<const std::optional<ProducerMarks>> units,
                               const std::function<std::string_view(size_t unit)>& text)
{
    ProducerVerdict verdict;
    bool orvcSeen = false;
    for (size_t unit = 0; unit < units.size(); ++unit) {
        const std::optional<ProducerMarks>& marks = units[unit];
        if (!marks) continue;
        if (!marks->tessaro) verdict.ownToolchain = false;
        if (marks->llvm) verdict.llvm = true;
        if (!orvcSeen && marks->orvc) {
            orvcSeen = true;
            verdict.orvcCurrent = isCurrentOrvcVersion(text(unit));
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
