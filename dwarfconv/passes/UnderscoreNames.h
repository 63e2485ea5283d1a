#pragma once
// Whether a static variable's symbol is "_" followed by the name of the DIE
// its type leads to, asked for many variables that may share both the DIE
// and the symbol: a long name is read once for each DIE, a long symbol once
// for each place it lies, and every later question costs no look at either.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/KeyedHash.h"

namespace dwc {

class UnderscoreNames {
public:
    // A DIE's name as the comparisons take it: a long one by the number of
    // its text, names of one text sharing one.
    struct Name {
        std::string_view text;  // valid while the DIE's bytes are not changed
        std::optional<uint32_t> number;
    };
    Name name(std::string_view text);
    // Whether symbol is "_" followed by the name's text. The bytes at one
    // place are taken to be one symbol.
    bool underscored(std::string_view symbol, const Name& name);

private:
    // Shorter names are compared where they lie.
    static constexpr size_t LONG = 64;

    // The number of a text, a new one for a text not met before.
    uint32_t number(std::string_view text);

    // The texts and where symbols lie are the input's to choose: both hash
    // through the keyed home.
    std::unordered_map<std::string, uint32_t, keyed::TextHash, std::equal_to<>> numbers_;
    // By where a symbol's bytes lie: the number of its text after the "_".
    std::unordered_map<const char*, uint32_t, keyed::AddressHash> symbols_;
};

}  // namespace dwc
