#include "passes/UnderscoreNames.h"

namespace dwc {

uint32_t UnderscoreNames::number(std::string_view text)
{
    if (const auto known = numbers_.find(text); known != numbers_.end()) return known->second;
    return numbers_.emplace(std::string(text), uint32_t(numbers_.size())).first->second;
}

UnderscoreNames::Name UnderscoreNames::name(std::string_view text)
{
    if (text.size() < LONG) return {text, std::nullopt};
    return {text, number(text)};
}

bool UnderscoreNames::underscored(std::string_view symbol, const Name& name)
{
    if (symbol.size() != name.text.size() + 1 || symbol[0] != '_') return false;
    if (!name.number) return symbol.substr(1) == name.text;
    const auto [known, first] = symbols_.try_emplace(symbol.data(), 0);
    // A text after "_" is numbered as a name's would be, so that a name
    // met later finds it.
    if (first) known->second = number(symbol.substr(1));
    return known->second == *name.number;
}

}  // namespace dwc
