#include "dwarf/Producer.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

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
        const ProducerVerdict v = judgeProducers(c.producers);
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
        const ProducerVerdict verdict = judgeProducers({c.producer});
        EXPECT_EQ(verdict.orvcCurrent, c.current) << c.producer.substr(0, 40);
        EXPECT_TRUE(verdict.ownToolchain);
    }
}

}  // namespace
}  // namespace dwc
