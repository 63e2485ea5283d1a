// Feeds fuzzed text to the external-flash script reader, line by line as a
// script file is read, and each line to the line parser.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "memory/ExtFlashScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    std::string line;
    while (ReadScriptLine([&] { return at < size ? int(data[at++]) : EOF; }, &line)) {
        if (line.size() > kScriptLineMax) {
            __builtin_trap();
        }
        ScriptWords words;
        const auto fill = ParseScriptLine(line, &words);
        if (fill && fill->end < fill->start) {
            __builtin_trap();
        }
    }
    return 0;
}
