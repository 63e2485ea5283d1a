/*
 * Turns the text lines of a script into memory fills and runs them in file order. exeScriptCmd
 * picks one of a flash's script names, reads the file a line at a time, has ParseScriptLine check
 * and convert each line, and passes the result to DO_FILL. A line that does not parse is passed
 * over, while a failed fill ends the run without undoing the fills before it. Argc and Argv hold
 * the words of the line parsed last.
 */
#include "memory/ExtFlashScript.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "memory/ExtFlash.h"
#include "memory/MemFill.h"

int32_t Argc = 0;
char Argv[QMX_SCRIPT_WORDS][QMX_SCRIPT_WORD] = {};

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The next word from `at`: blanks and tabs skipped first; empty at the end.
std::string_view cutArg(std::string_view line, size_t* at)
{
    while (*at < line.size() && Blank(line[*at])) {
        ++*at;
    }
    const size_t first = *at;
    while (*at < line.size() && !Blank(line[*at])) {
        ++*at;
    }
    return line.substr(first, *at - first);
}

// Hexadecimal digits only, no prefix; the value kept in 32 bits.
std::optional<uint32_t> get_hex(std::string_view word)
{
    if (word.empty()) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : word) {
        const uint32_t digit = c >= '0' && c <= '9' ? uint32_t(c - '0') : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                                                              : 16;
        if (digit == 16) {
            return std::nullopt;
        }
        // Longer words lose their leading digits: 123456789 becomes 0x23456789.
        value = value << 4 | digit;
    }
    return value;
}

// The caller must make sure that count is below QMX_SCRIPT_WORDS, as there is no check here.
void Keep(ScriptWords* words, std::string_view word)
{
    char* out = words->word[words->count++];
    std::memcpy(out, word.data(), word.size());
    out[word.size()] = '\0';
}

const char* ScriptName(const st_extf_info& e, uint32_t number)
{
    switch (number) {
    case 0:
        return e.script0;
    case 1:
        return e.script1;
    case 2:
        return e.script2;
    default:
        return e.script3;
    }
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<ScriptFill> ParseScriptLine(std::string_view line, ScriptWords* words)
{
    *words = ScriptWords{};
    std::string upper(line.substr(0, kScriptLineMax));
    for (char& c : upper) {
        // toupper is undefined for negative values other than EOF, so a char above 0x7F has to go
        // through unsigned char.
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    size_t at = 0;
    const std::string_view command = cutArg(upper, &at);
    if (command.empty() || command[0] == '!' || (command != "MEMORY_FILL" && command != "MF")) {
        return std::nullopt;
    }
    Keep(words, command);
    // Words beyond the table's room are ignored and do not make the line malformed.
    for (std::string_view w = cutArg(upper, &at); !w.empty() && words->count < QMX_SCRIPT_WORDS;
         w = cutArg(upper, &at)) {
        Keep(words, w);
    }
    if (words->count < 4) {
        return std::nullopt;
    }
    const auto start = get_hex(words->word[1]);
    const auto end = get_hex(words->word[2]);
    const auto data = get_hex(words->word[3]);
    if (!start || !end || !data) {
        return std::nullopt;
    }
    ScriptFill fill;
    if (words->count > 4) {
        const std::string_view unit = words->word[4];
        if (unit != "BYTE" && unit != "WORD" && unit != "LONG") {
            return std::nullopt;
        }
        fill.accessSize = unit == "BYTE" ? 0 : unit == "WORD" ? 1 : 2;
    }
    if (words->count > 5) {
        const std::string_view verify = words->word[5];
        if (verify != "N" && verify != "V") {
            return std::nullopt;
        }
        fill.verify = verify == "V" ? 1 : 0;
    }
    // Equal addresses pass; a reversed range makes the line a skipped one.
    if (*end < *start) {
        return std::nullopt;
    }
    fill.start = *start;
    fill.end = *end;
    fill.patternLength = fill.accessSize == 0 ? 1 : fill.accessSize == 1 ? 2 : 4;
    for (uint32_t i = 0; i < fill.patternLength; ++i) {
        // The low bytes of data are used, highest first: 12345678 with WORD gives 56 78, and with
        // BYTE just 78.
        fill.pattern[i] = uint8_t(*data >> (8 * (fill.patternLength - 1 - i)));
    }
    return fill;
}

uint32_t exeScriptCmd(uint8_t flash, uint32_t number)
{
    const st_extf_info& e = e_ExtfInfo[flash];
    char name[QMX_EXTF_PATH] = {};
    // The last byte of name stays zero, so a script name that fills its field without a terminator
    // still ends.
    std::memcpy(name, ScriptName(e, number), sizeof name - 1);
    if (name[0] == '\0') {
        return qmx::kOk;
    }
    FILE* raw = nullptr;
    if (fopen_s(&raw, name, "r") != 0 || raw == nullptr) {
        return kErrExtScriptFile;
    }
    std::unique_ptr<FILE, FileCloser> file(raw);
    std::string line;
    while (ReadScriptLine([&] { return std::fgetc(file.get()); }, &line)) {
        ScriptWords words;
        const std::optional<ScriptFill> fill = ParseScriptLine(line, &words);
        // Stored before the skip test, so that comments and malformed lines replace the earlier
        // words too; a comment leaves Argc at 0.
        Argc = words.count;
        std::memcpy(Argv, words.word, sizeof Argv);
        if (!fill) {
            continue;
        }
        QMX_VERIFYERR_DATA record{};
        const uint32_t r = DO_FILL(fill->start, fill->end, fill->verify, fill->accessSize, fill->patternLength,
                                   fill->pattern, &record);
        // Tested before r, so a verify mismatch gets its own code whatever DO_FILL returned.
        if (record.result == 1) {
            return kErrExtScriptVerify;
        }
        if (r != 0) {
            return r;
        }
    }
    return qmx::kOk;
}
