#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "api/core/Types.h"
#include "image/TextReader.h"

// The key lines of one INI section, looked up by key. A key's first line in
// the section answers, as a scan from the top would find it. A lookup reads
// lines only as far as it needs, comparing them as a scan does; the lines it
// passed enter the index only when a later lookup needs them, so a single
// lookup costs what the scan costs, and a list of N keys costs N line reads,
// not N²/2. The index holds offsets into the text in a hash table whose key
// is drawn per section, so no choice of key names makes its lines collide.
class IniSectionKeys {
public:
    struct KeyLine {
        std::string_view value;  // everything after the key's first "="
        u32 line;
    };

    // Over the section's lines (comments already skipped by the reader); the
    // bytes must outlive the object.
    explicit IniSectionKeys(const TextReader& lines) : unindexed_(lines), next_(lines) {}

    // Nothing when no line of the section holds the key.
    std::optional<KeyLine> Find(std::string_view key);

private:
    // A key line: where it starts in the section, and its number.
    struct Slot {
        u32 offset;
        u32 line;
    };
    static constexpr u32 EMPTY = 0xFFFFFFFF;

    std::string_view _KeyAt(u32 offset) const;
    u64 _Hash(std::string_view key) const;
    // The slot that holds the key, or the empty one where it belongs.
    size_t _Probe(std::string_view key, u64 hash) const;
    void _IndexPassedLines();
    void _Grow();

    TextReader unindexed_;  // the lines from the first one not in the index up to next_
    TextReader next_;       // the lines not yet looked at
    std::vector<Slot> slots_;  // open addressing, at most half full
    size_t used_ = 0;
    std::array<u8, 16> hashKey_ = {};
};
