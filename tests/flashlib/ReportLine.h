#pragma once

#include <cctype>
#include <string>
#include <vector>

// The start, end and sum of a checksum report line ending in
// "SSSSSSSS - EEEEEEEE: C..." (upper-case hexadecimal, `sumDigits` digits of
// sum); none when the line ends otherwise.
inline std::vector<std::string> RangeAndSum(const std::string& text, size_t sumDigits)
{
    const std::string shape = "XXXXXXXX - XXXXXXXX: " + std::string(sumDigits, 'X');
    if (text.size() < shape.size()) return {};
    const std::string tail = text.substr(text.size() - shape.size());
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool hex = std::isdigit(static_cast<unsigned char>(tail[i])) || (tail[i] >= 'A' && tail[i] <= 'F');
        if (shape[i] == 'X' ? !hex : tail[i] != shape[i]) return {};
    }
    return {tail.substr(0, 8), tail.substr(11, 8), tail.substr(21)};
}
