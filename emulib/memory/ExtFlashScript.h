#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "memory/QMXExtFlashCmd.h"

// Script files of memory fills run around an external flash write. A line
// is "MEMORY_FILL" or "MF", start, end and data in hexadecimal, then
// optionally the unit (BYTE, WORD, LONG) and N or V for verify; "!" starts a
// comment; malformed lines are skipped.

inline constexpr uint32_t kScriptLineMax = 255;

struct ScriptWords {
    int32_t count = 0;
    char word[QMX_SCRIPT_WORDS][QMX_SCRIPT_WORD] = {};
};

struct ScriptFill {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t accessSize = 0;  // 0 byte, 1 word, 2 long word
    uint32_t verify = 0;
    uint32_t patternLength = 1;
    uint8_t pattern[4] = {};  // most significant byte first
};

// Parses one line (without its line end, at most 255 characters); the
// words seen go to `words`. No value for a line that is skipped.
std::optional<ScriptFill> ParseScriptLine(std::string_view line, ScriptWords* words);

// The next line of a script from next() (a character, or EOF at the end):
// up to its line end, at most 255 characters, so that a longer line is
// read on as the next one; a carriage return before the line end is
// dropped. false when the text has ended.
template <class NextChar>
bool ReadScriptLine(NextChar&& next, std::string* line)
{
    line->clear();
    int c = 0;
    while (line->size() < kScriptLineMax && (c = next()) != EOF && c != '\n') {
        line->push_back(char(c));
    }
    if (line->empty() && c == EOF) {
        return false;
    }
    while (!line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    return true;
}

// Runs script number 0 to 3 of an external flash: 0 when its name is empty
// or every line ran, 0x01060005 when it cannot be opened, a fill's failure,
// or 0x01060007 when a fill's verify failed.
uint32_t exeScriptCmd(uint8_t flash, uint32_t number);
