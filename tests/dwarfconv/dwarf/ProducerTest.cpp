#include "dwarf/Producer.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

// The verdict on producers given as texts, as the units would name them.
ProducerVerdict judge(const std::vector<std::string>& producers)
{
    std::vector<std::optional<ProducerMarks>> marks;
    for (const std::string& producer : producers) marks.push_back(marksOf(producer));
    return judgeProducers(marks, [&](size_t unit) { return std::string_view(producers[unit]); });
}

TEST(ProducerTest, JudgesTheUnitsProducers)
{
    struct Case {
        std::vector<std::string> producers;
        bool own;
        bool llvm;
        bool current;
        bool loadAddressFix;
    };
    const Case cases[] = {
        {{"Tessaro ORVC V3.08.00", "Tessaro PYKC V1.0.0"}, true, false, true, false},
        {{"Tessaro ORVC V3.07.02"}, true, false, false, true},
        {{"Tessaro ORVC V3.07.02", "tessaro asm"}, false, false, false, false},  // case-sensitive
        {{"Tessaro PYKC V1.00.00"}, true, false, false, true},                   // no ORVC: not current
        {{"GNU C17 12.2.1"}, false, false, false, false},
        {{"clang (LLVM 14)"}, false, true, false, false},
        {{}, true, false, false, true},   // no producer: the maker's, of no current ORVC
        {{"Tessaro ORVC V3.08.00", "Tessaro ORVC V3.07.02"}, true, false, true, false},  // the first ORVC decides
    };
    for (const Case& c : cases) {
        const ProducerVerdict v = judge(c.producers);
        const std::string label = ::testing::PrintToString(c.producers);
        EXPECT_EQ(v.ownToolchain, c.own) << label;
        EXPECT_EQ(v.llvm, c.llvm) << label;
        EXPECT_EQ(v.orvcCurrent, c.current) << label;
        EXPECT_EQ(v.needsLoadAddressFix(), c.loadAddressFix) << label;
    }
    // Units that cannot be read say nothing of the maker.
    const ProducerVerdict unread = unreadProducers();
    EXPECT_FALSE(unread.ownToolchain);
    EXPECT_FALSE(unread.llvm);
    EXPECT_FALSE(unread.needsLoadAddressFix());
}

TEST(ProducerTest, ComparesOrvcVersionsAsNumbers)
{
    struct Case {
        const char* producer;
        bool current;
    };
    const Case cases[] = {
        {"ORVC V3.08.00", true},  {"ORVC V3.07.02", false},   {"ORVC V3.8", true},  // no match: current
        {"ORVC V3.08.00.1", true}, {"ORVC V10.00.00", true}, {"ORVC V2.99.99", false},
        {"ORVC V3.08.01 build V1.0.0", true}, {"ORVC V99999999999.0.0", true},
        // The first match decides, wherever it starts.
        {"ORVC V3.8 V3.07.02", false}, {"ORVC VV3.07.02", false}, {"ORVC V3..1 V3.07.02", false},
        {"ORVC V3.07.02x", false}, {"ORVC V.1.2 V3.07.", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isCurrentOrvcVersion(c.producer), c.current) << c.producer;
    EXPECT_EQ(splitVersion("3.08.00"), (std::vector<int32_t>{3, 8, 0}));
    EXPECT_EQ(splitVersion("99999999999.1"), (std::vector<int32_t>{INT32_MAX, 1}));
}

TEST(ProducerTest, AProducerOfAnyLengthIsJudged)
{
    // Tens of thousands of digits, with and without the dots of a version.
    const std::string digits(40000, '7');
    const std::string zeros(40000, '0');
    struct Case {
        std::string producer;
        bool current;
    };
    const Case cases[] = {
        {"Tessaro ORVC V" + digits, true},              // no match
        {"Tessaro ORVC V" + digits + ".0.0", true},     // a huge first number
        {"Tessaro ORVC V2.99." + digits, false},         // read as 2, 99, ...
        {"Tessaro ORVC V" + zeros + "3.07." + zeros, false},
        {"Tessaro ORVC V" + digits + " V3.07.02", false},  // the first match is behind the digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCurrentOrvcVersion(c.producer), c.current) << c.producer.substr(0, 40);
        const ProducerVerdict verdict = judge({c.producer});
        EXPECT_EQ(verdict.orvcCurrent, c.current) << c.producer.substr(0, 40);
        EXPECT_TRUE(verdict.ownToolchain);
    }
}

TEST(ProducerTest, TheSuffixesOfOneTextAreMarkedAsEachAlone)
{
    // Words at the start, in the middle, at the end, overlapping, and cut
    // by a suffix's start; a suffix that is the whole text, one that is
    // empty, and one start given twice.
    const std::string text = "Tessaro xLLVMORVC Tessar LLV ORVCTessaro";
    std::vector<size_t> starts;
    for (size_t start = text.size() + 1; start-- > 0;) starts.push_back(start);
    starts.insert(starts.begin() + 10, starts[10]);
    const std::vector<ProducerMarks> marks = marksOfSuffixes(text.data(), text.size(), starts);
    ASSERT_EQ(marks.size(), starts.size());
    for (size_t k = 0; k < starts.size(); ++k)
        EXPECT_EQ(marks[k], marksOf(text.substr(std::min(starts[k], text.size())))) << starts[k];
    struct Case {
        std::string producer;
        ProducerMarks marks;
    } cases[] = {
        {"", {}},
        {"Tessaro", {true, false, false}},
        {"essaro LLVM", {false, true, false}},
        {"LLVMORVC", {false, true, true}},
        {"ORV CTessar o", {false, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(marksOf(c.producer), c.marks) << c.producer;
    // Units that name no producer say nothing; the first marked ORVC gives
    // the version.
    const std::vector<std::optional<ProducerMarks>> units = {
        std::nullopt, ProducerMarks{true, false, true}, std::nullopt, ProducerMarks{true, false, true}};
    const ProducerVerdict verdict = judgeProducers(units, [](size_t unit) {
        return std::string_view(unit == 1 ? "Tessaro ORVC V3.07.02" : "Tessaro ORVC V3.08.00");
    });
    EXPECT_TRUE(verdict.ownToolchain);
    EXPECT_FALSE(verdict.orvcCurrent);
}

}  // namespace
}  // namespace dwc
