#include "sections/KeepNames.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace dwc {
namespace {

// A string table over the first size bytes of text; the bytes after them
// are another section's.
struct Table {
    std::string text;
    SectionHeader header;
    Table(std::string t, uint32_t size) : text(std::move(t))
    {
        header.type = elf::SHT_STRTAB;
        header.size = size;
    }
    ImageBytes image() { return {reinterpret_cast<uint8_t*>(text.data()), uint32_t(text.size()), false}; }
    const uint8_t* at(size_t offset) const { return reinterpret_cast<const uint8_t*>(text.data()) + offset; }
    // The name at offset as a scan of the table's bytes finds it.
    std::string nameAt(size_t offset) const
    {
        const std::string_view table(text.data(), header.size);
        if (offset >= table.size()) return {};
        return std::string(table.substr(offset, std::min(table.find('\0', offset), table.size()) - offset));
    }
};

TEST(KeepNamesTest, OnlyANameEqualToOneKeptIsFound)
{
    // A long name named at its start three times and at two suffixes, a
    // short one, one that runs to the table's end, a zero, an offset past
    // the end, and names of the labels' own.
    std::string run;
    for (int i = 0; i < 200; ++i) run += char('a' + i % 26);
    const std::string table = std::string(1, '\0') + run + '\0' + "short" + '\0' + "tail";
    Table t(table + "XYZ", uint32_t(table.size()));
    StringTableSection strings(t.header, t.image(), 1);
    KeepNames keep(&strings);
    for (const uint32_t offset : {1u, 1u, 101u, 150u, 1u, 202u, 208u, 0u, t.header.size, t.header.size + 1})
        keep.addAt(offset);
    keep.add("copied");
    keep.add("");
    const KeepNames::Lookup kept = keep.lookup();
    struct Case {
        std::string name;
        bool kept;
    } cases[] = {
        {run, true},
        {run.substr(100), true},
        {run.substr(149), true},
        {run.substr(99), false},
        {run.substr(101), false},
        {run.substr(100, 50), false},
        {run + "x", false},
        {"short", true},
        {"shor", false},
        {"tail", true},
        {"tailXYZ", false},
        {"copied", true},
        {"copie", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kept.contains(c.name), c.kept) << c.name.size() << " bytes: " << c.name;
}

TEST(KeepNamesTest, ANameIsWhatTheTableHeldWhenItWasAdded)
{
    // Tables of few zeros, so that names are long and many are suffixes of
    // one another, or of more, so that many names have one length; names
    // added at any offset or copied, and bytes of the table or beyond it
    // rewritten, each told before and after, in any order. The names kept
    // are those a copy taken at each addition gives.
    std::mt19937 random(1072);
    for (int round = 0; round < 40; ++round) {
        std::string text(640, 'a');
        for (int k = 0; k < (round % 2 ? 6 : 40); ++k) text[random() % text.size()] = '\0';
        Table t(text, 600);
        StringTableSection strings(t.header, t.image(), 1);
        KeepNames keep(&strings);
        std::set<std::string> model;
        for (int step = 0; step < 300; ++step) {
            const unsigned choice = random() % 8;
            if (choice < 3) {
                const auto offset = uint32_t(random() % (t.header.size + 4));
                keep.addAt(offset);
                model.insert(t.nameAt(offset));
            } else if (choice == 3) {
                const std::string copied = t.nameAt(random() % t.header.size).substr(0, random() % 80);
                keep.add(copied);
                model.insert(copied);
            } else {
                const size_t at = random() % t.text.size();
                const size_t count =
                    std::min<size_t>(random() % 10 == 0 ? random() % 300 : 1 + random() % 4, t.text.size() - at);
                keep.rewriting(t.at(at), count);
                for (size_t i = 0; i < count; ++i) t.text[at + i] = "\0ab"[random() % 3];
                strings.rewritten(t.at(at), count);
            }
        }
        model.erase("");
        const KeepNames::Lookup kept = keep.lookup();
        std::set<std::string> probes = model;
        for (uint32_t offset = 0; offset < t.header.size; ++offset) probes.insert(t.nameAt(offset));
        for (const std::string& name : model) {
            probes.insert(name + "a");
            probes.insert(name.substr(1));
        }
        for (const std::string& name : probes)
            ASSERT_EQ(kept.contains(name), model.count(name) == 1) << round << ": " << name.size() << " bytes";
    }
}

}  // namespace
}  // namespace dwc
