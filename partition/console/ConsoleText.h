#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TessaroElectronics::HALOConsole {

// Lower-cases ASCII "A" to "Z" on a copy and keeps every other byte, as the
// C locale's tolower does, whatever locale is in force at the moment.
inline std::string foldCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The pieces between commas, empty ones included: "a,,b," gives a, "", b, "".
inline std::vector<std::string_view> splitAtCommas(std::string_view text)
{
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t comma = text.find(',');
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace TessaroElectronics::HALOConsole
