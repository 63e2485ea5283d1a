// Feeds fuzzed text, line by line, to the external-flash script line parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memory/ExtFlashScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        ScriptWords words;
        const auto fill = ParseScriptLine(text.substr(0, std::min<size_t>(end, kScriptLineMax)), &words);
        if (fill && fill->end < fill->start) {
            __builtin_trap();
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return 0;
}
