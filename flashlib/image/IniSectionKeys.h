#pragma once

#include <string_view>
#include <unordered_map>

#include "api/core/Types.h"
#include "image/TextReader.h"

// The key lines of one INI section, looked up by key. A key's first line in
// the section answers, as a scan from the top would find it. Lines are read
// only as far as a lookup needs, and each line once however many keys are
// asked for, so a list of N keys costs N line reads, not N²/2.
class IniSectionKeys {
public:
    struct KeyLine {
        std::string_view value;  // everything after the key's first "="
        u32 line;
    };

    // Over the section's lines (comments already skipped by the reader); the
    // bytes must outlive the object.
    explicit IniSectionKeys(const TextReader& lines) : lines_(lines) {}

    // Null when no line of the section holds the key.
    const KeyLine* Find(std::string_view key);

private:
    TextReader lines_;  // the lines not yet looked at
    std::unordered_map<std::string_view, KeyLine> first_;
    bool done_ = false;
};
