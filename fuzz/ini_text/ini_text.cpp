// INI texts through the reader. Every question gets the same answer whatever
// was asked before it (a fresh reader, a fully indexed one, questions in the
// opposite order), that answer is what a scan of the section from the top
// finds, and the exported profile read gives the same value.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz/common/FuzzSupport.h"
#include "image/File.h"
#include "image/IniReader.h"
#include "image/TextReader.h"

namespace {

using Answer = std::tuple<bool, std::string, u32>;

struct Question {
    std::string section;
    std::string key;
};

// Section and key names that occur in the text, a few of each, with the
// trailer's and a missing one.
std::vector<Question> Questions(const u8* data, u32 size)
{
    std::vector<std::string> sections = {"Checksum", "missing"};
    std::vector<std::string> keys = {"Checksum"};
    TextReader text(data, size);
    std::string_view line;
    while (text.ReadLine(line, nullptr) && sections.size() + keys.size() < 16) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.emplace_back(line.substr(1, line.size() - 2));
        } else if (size_t at = line.find('='); at != std::string_view::npos) {
            keys.emplace_back(line.substr(0, at));
        }
    }
    std::vector<Question> questions;
    for (const std::string& s : sections)
        for (const std::string& k : keys) questions.push_back({s, k});
    return questions;
}

Answer Ask(IniReader& ini, const Question& q)
{
    std::string value;
    const bool found = ini.ReadKey(q.section, q.key, "-", value);
    return {found, value, ini.GetLastLine()};
}

// What a scan of the section from the top finds.
Answer Scan(IniReader& ini, const Question& q)
{
    TextReader lines = ini.GetSectionText(q.section);
    std::string_view line;
    u32 number = 0;
    while (lines.ReadLine(line, &number)) {
        const size_t at = line.find('=');
        if (at != std::string_view::npos && line.substr(0, at) == q.key) {
            return {true, std::string(line.substr(at + 1)), number};
        }
    }
    return {false, "-", ini.GetSectionLineNumber(q.section)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const u32 length = static_cast<u32>(size);
    const std::vector<Question> questions = Questions(data, length);

    IniReader fresh{TextReader(data, length)};
    IniReader indexed{TextReader(data, length)};
    indexed.CreateIndex();
    IniReader reversed{TextReader(data, length)};
    std::vector<Answer> backwards;
    for (auto q = questions.rbegin(); q != questions.rend(); ++q) backwards.push_back(Ask(reversed, *q));
    std::reverse(backwards.begin(), backwards.end());
    for (size_t i = 0; i < questions.size(); ++i) {
        const Answer answer = Ask(fresh, questions[i]);
        FUZZ_CHECK(answer == Ask(indexed, questions[i]));
        FUZZ_CHECK(answer == backwards[i]);
        FUZZ_CHECK(answer == Scan(indexed, questions[i]));
        FUZZ_CHECK(fresh.GetSectionLineNumber(questions[i].section) ==
                   indexed.GetSectionLineNumber(questions[i].section));
    }

    // The typed readers and the trailer check on whatever the text holds.
    for (const Question& q : questions) {
        std::vector<int> ints;
        std::vector<bool> bools;
        std::vector<u32> hexes;
        std::vector<u8> bytes;
        std::vector<std::string> items;
        fresh.ReadKeyInt(q.section, q.key, ints);
        fresh.ReadKeyBool(q.section, q.key, bools);
        fresh.ReadKeyHex(q.section, q.key, hexes);
        fresh.ReadKeyByte(q.section, q.key, bytes);
        fresh.ReadKeyBase64(q.section, q.key, bytes);
        fresh.ReadKey(q.section, q.key, items);
        fresh.GetSectionBase64Lines(q.section, bytes);
    }
    u32 line = 0;
    FUZZ_CHECK(fresh.CompareChecksum(&line) == indexed.CompareChecksum(nullptr));

    // The file form answers as the reader does, cut to the buffer.
    const Question& q = questions.back();
    fuzz::ScratchFile file("profile.ini");
    file.Write(data, size);
    char buffer[64];
    const u32 result = File::ReadProfileString(file.Path(), q.section, q.key, buffer, sizeof buffer);
    const Answer answer = Ask(indexed, q);
    const bool found = std::get<0>(answer);
    const std::string& value = std::get<1>(answer);
    FUZZ_CHECK((result == 0) == found);
    if (found) {
        const std::string expected = value.substr(0, std::min(value.find('\0'), sizeof buffer - 1));
        FUZZ_CHECK(std::string(buffer) == expected);
    }
    return 0;
}
