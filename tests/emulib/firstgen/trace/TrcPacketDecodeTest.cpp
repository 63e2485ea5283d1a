/*
 * Checks the packet decoder at three levels: whole packets through outputTrcData, the completion
 * helpers for shortened addresses and time stamps, and the passes that search for a known base or
 * count the packets before it. A packet is a header followed by optional ident and nibble entries,
 * and it ends at the next header or at the end of the range. Shortened values are completed from
 * the previous ones kept in DecoderState, so most traces here open with a full branch address, and
 * each case gets a state of its own.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "firstgen/trace/TrcPacketDecode.h"

using namespace fgtrc;

namespace {

constexpr uint32_t kBr = kInfoBranchAddr, kTs = kInfoTimeStamp, kDa = kInfoDataAddr;

// Entries with the 4-bit kinds (width field non-zero) unless told otherwise.
struct Kinds {
    // Kind bits of the first and second ident-3 entry and of a nibble entry. They depend on the
    // width field, while headers keep 0x1000 in both sets.
    uint16_t i3_1, i3_2, data;
};
constexpr Kinds kWide{0x3000, 0x4000, 0x5000}, kNarrow{0x4000, 0x6000, 0x8000};

// Entry k at slot 2k.
std::vector<uint16_t> Slots(std::initializer_list<uint16_t> entries)
{
    // Each entry takes two slots; the second is filled with 0 here.
    std::vector<uint16_t> s;
    for (uint16_t e : entries) {
        s.push_back(e);
        s.push_back(0);
    }
    return s;
}
uint16_t H(uint8_t type) { return uint16_t(0x1000 | type); }
uint16_t I2(uint8_t n) { return uint16_t(0x2000 | n); }
// A full 8-nibble branch address of a type-7 packet without time stamp.
std::vector<uint16_t> FullBranch(uint32_t addr, const Kinds& k = kWide)
{
    // Nibbles are sent lowest first: for 0x12345678 the first entry after the header carries 8 and
    // the last carries 1.
    std::vector<uint16_t> e{H(7)};
    for (int i = 0; i < 8; ++i)
        e.push_back(uint16_t(k.data | ((addr >> (4 * i)) & 0xF)));
    return e;
}

struct Check {
    uint32_t record, word, value;  // word 8: the type byte
};
// The width is the last member so that cases with wide kinds can leave it out; the narrow cases
// end with 0.
struct PacketCase {
    std::string name;
    uint32_t info;
    std::vector<uint16_t> entries;
    uint32_t records;
    std::vector<Check> checks;
    uint32_t width = 0x2000;
};

// Lets a check name the type byte like a ninth word, so one table covers both.
uint32_t Field(const QMXORV_RD_DATA& rd, uint32_t word) { return word == 8 ? rd.type : rd.word[word]; }

std::vector<uint16_t> Cat(std::vector<uint16_t> a, std::initializer_list<uint16_t> b)
{
    a.insert(a.end(), b);
    return a;
}

// A check names a record, a word of it and the value. Branch records have their address in word 1,
// the stamp in word 2 and a completeness mark in word 3. Data records have direction, size,
// address, value and stamp in words 1, 2, 4, 5 and 6.
std::vector<PacketCase> PacketCases()
{
    // A short address replaces the low nibbles of the base: C, B, A after 0x12345678 gives
    // 0x12345ABC, and F, E, D, C, B, A gives 0x12ABCDEF. Without a base the partial 0xABC stays
    // and word 3 is 0.
    const uint16_t D = kWide.data, C = kWide.i3_1;
    // An ident-3 entry holds two size codes: the low two bits for the stamp, the next two for the
    // address. In the full data packet 0xF means eight nibbles each: the stamp comes first and
    // reads 1, then the address 0x12345678, and the nibbles left over, D and C, form the value
    // 0xCD.
    const uint16_t nD = kNarrow.data, nC = kNarrow.i3_1;
    // In the return case the type-8 address 0x24 is completed to 0x1024 but does not become the
    // base: the branch after it sends one nibble, 8, and gives 0x1008, not 0x1028. That branch has
    // stamp code 1, two nibbles A and 5, so 0x5A is entered in both records. The stamp of a type-8
    // record is therefore not final until a later branch is decoded.
    return {
        {"TwoByteValueOfThreeNibbles", 0, {H(10), uint16_t(D | 1), uint16_t(D | 2), uint16_t(D | 3)}, 1,
         {{0, 0, 6}, {0, 1, 0}, {0, 2, 2}, {0, 5, 0x321}, {0, 7, 1}, {0, 8, 10}}},
        // More nibbles than the access size holds: the value is cut to 0.
        {"TwoByteValueOfFiveNibblesIsCutToZero", 0,
         {H(10), uint16_t(D | 1), uint16_t(D | 2), uint16_t(D | 3), uint16_t(D | 4), uint16_t(D | 5)}, 1,
         {{0, 5, 0}, {0, 2, 2}, {0, 7, 1}}},
        {"OneByteStoreOfThreeNibblesIsCutToZero", 0, {H(12), uint16_t(D | 0xA), uint16_t(D | 0xB), uint16_t(D | 1)}, 1,
         {{0, 1, 1}, {0, 2, 1}, {0, 5, 0}}},
        {"OneByteStoreOfTwoNibbles", 0, {H(12), uint16_t(D | 0xA), uint16_t(D | 0xB)}, 1,
         {{0, 1, 1}, {0, 2, 1}, {0, 5, 0xBA}}},
        {"FourByteValueOfSevenNibblesKeepsThem", 0,
         {H(11), uint16_t(D | 1), uint16_t(D | 2), uint16_t(D | 3), uint16_t(D | 4), uint16_t(D | 5), uint16_t(D | 6),
          uint16_t(D | 7)},
         1, {{0, 5, 0x7654321}}},
        {"ThreeNibbleBranchTakesTheUpperBitsOfTheBase", kBr,
         Cat(FullBranch(0x12345678), {H(7), uint16_t(D | 0xC), uint16_t(D | 0xB), uint16_t(D | 0xA)}), 2,
         {{0, 1, 0x12345678}, {0, 3, 1}, {1, 1, 0x12345ABC}, {1, 3, 1}}},
        {"SixNibbleBranchKeepsOnlyTheTopByte", kBr,
         Cat(FullBranch(0x12345678), {H(7), uint16_t(D | 0xF), uint16_t(D | 0xE), uint16_t(D | 0xD), uint16_t(D | 0xC),
                                      uint16_t(D | 0xB), uint16_t(D | 0xA)}),
         2, {{1, 1, 0x12ABCDEF}}},
        {"OneNibbleBranchesCompleteFromTheFullOne", kBr,
         Cat(FullBranch(0x00400100), {H(7), uint16_t(D | 4), H(7), uint16_t(D | 8)}), 3,
         {{1, 1, 0x00400104}, {2, 1, 0x00400108}, {2, 3, 1}}},
        {"NarrowKindsDecodeTheSameBranch", kBr,
         Cat(FullBranch(0x12345678, kNarrow), {H(7), uint16_t(nD | 0xC), uint16_t(nD | 0xB), uint16_t(nD | 0xA)}), 2,
         {{1, 1, 0x12345ABC}}, 0},
        // Nothing known yet: the partial address stays and the record is not complete.
        {"BranchWithoutBaseStaysPartial", kBr, {H(7), uint16_t(D | 0xC), uint16_t(D | 0xB), uint16_t(D | 0xA)}, 1,
         {{0, 1, 0xABC}, {0, 3, 0}}},
        {"PacketsBeforeTheFirstKnownAddressOverwriteRecordZero", kBr,
         Cat(Cat({H(0), H(1), H(6)}, {}), {}), 1, {{0, 8, 6}, {0, 0, 2}}},
        {"FirstKnownAddressIsRecordZero", kBr, Cat(Cat({H(0), H(1)}, {}), {}), 1, {{0, 8, 1}}},
        {"IdentThreeBeforeHeaderSetsAccessDefaults", kBr, Cat(FullBranch(0x100), {H(6), uint16_t(C | 5), H(1)}), 3,
         {{1, 0, 2}, {1, 1, 0}, {1, 2, 1}, {1, 7, 1}, {2, 0, 0}, {2, 1, 1}}},
        {"NarrowIdentThreeDefaults", kBr, Cat(FullBranch(0x100, kNarrow), {H(6), uint16_t(nC | 5), H(1)}), 3,
         {{1, 7, 1}, {1, 2, 1}}, 0},
        {"LoneType9HeaderGetsAccessDefaults", kBr, Cat(FullBranch(0x100), {H(9), H(10)}), 3,
         {{1, 1, 0}, {1, 2, 1}, {1, 7, 1}, {2, 7, 0}, {2, 2, 0}}},
        {"Type4TakesItsIdentTwoNibble", kBr | kInfoType4Idnt2, Cat(FullBranch(0x100), {H(4), I2(9)}), 2,
         {{1, 0, 1}, {1, 1, 9}}},
        {"TimeStampOfABranchPacket", kBr | kTs,
         Cat(FullBranch(0x100), {H(7), uint16_t(C | 3), uint16_t(D | 8), uint16_t(D | 7), uint16_t(D | 6), uint16_t(D | 5),
                                 uint16_t(D | 4), uint16_t(D | 3), uint16_t(D | 2), uint16_t(D | 1), uint16_t(D | 2)}),
         2, {{1, 2, 0x12345678}, {1, 1, 0x102}, {1, 3, 1}}},
        // The type-8 record takes the stamp of the first complete type-7 record after it.
        {"ReturnTakesTheNextBranchStamp", kBr | kTs,
         Cat(FullBranch(0x1000), {H(8), uint16_t(D | 4), uint16_t(D | 2), H(7), uint16_t(C | 1), uint16_t(D | 0xA),
                                  uint16_t(D | 5), uint16_t(D | 8)}),
         3, {{1, 0, 4}, {1, 1, 0x1024}, {1, 3, 1}, {1, 2, 0x5A}, {2, 2, 0x5A}, {2, 1, 0x1008}}},
        {"DataPacketWithStampAddressAndValue", kBr | kTs | kDa | kInfoDataIdnt2,
         Cat(FullBranch(0x100), {H(11), I2(3), uint16_t(C | 0xF), uint16_t(D | 1), uint16_t(D | 0), uint16_t(D | 0),
                                 uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0),
                                 uint16_t(D | 8), uint16_t(D | 7), uint16_t(D | 6), uint16_t(D | 5), uint16_t(D | 4),
                                 uint16_t(D | 3), uint16_t(D | 2), uint16_t(D | 1), uint16_t(D | 0xD), uint16_t(D | 0xC)}),
         2, {{1, 0, 6}, {1, 1, 0}, {1, 2, 4}, {1, 3, 3}, {1, 4, 0x12345678}, {1, 5, 0xCD}, {1, 6, 1}, {1, 7, 1}}},
        // A value inside the window of a type-9 access is not traced.
        {"ValueInsideTheWindowIsDropped", kBr | kDa,
         Cat(FullBranch(0x100), {H(9), uint16_t(C | 0xC), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0),
                                 uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0xF), uint16_t(D | 7)}),
         2, {{1, 4, 0xF0000000}, {1, 5, 0}}},
        {"ValueInsideTheWindowIsTracedWithBit10", kBr | kDa | kInfoNoAccessDefaults,
         Cat(FullBranch(0x100), {H(9), uint16_t(C | 0xC), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0),
                                 uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0), uint16_t(D | 0xF), uint16_t(D | 7)}),
         2, {{1, 4, 0xF0000000}, {1, 5, 7}}},
        {"AlternativeFormatAddresses", kBr | kInfoAltBranch,
         {H(9), uint16_t(D | 1), H(7), uint16_t(C | 0x0), uint16_t(D | 0xA), uint16_t(D | 0xB), H(1)}, 3,
         {{1, 0, 7}, {1, 1, 1}, {1, 3, 0xA}, {1, 2, 0xB}, {1, 5, 0}, {1, 4, 0}}},
        {"BranchBitsOfType6", kBr, Cat(FullBranch(0x100), {H(6), uint16_t(D | 5), uint16_t(D | 0xA)}), 2,
         {{1, 0, 2}, {1, 1, 0xA5}}},
        {"IdentThreeTwoMarksType6", kBr | kTs, Cat(FullBranch(0x100), {H(6), uint16_t(0x4000 | 9), uint16_t(D | 1)}), 2,
         {{1, 1, 3}}},
    };
}

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class FirstGenTracePacketDecode : public ::testing::TestWithParam<PacketCase> {};

TEST_P(FirstGenTracePacketDecode, RecordFields)
{
    const PacketCase& c = GetParam();
    DecodeSetup setup;
    setup.traceInfo = c.info;
    setup.widthField = c.width;
    // The window test case puts its address inside the window.
    setup.windowLow = 0xF0000000;
    std::vector<uint16_t> slots;
    for (uint16_t e : c.entries) {
        slots.push_back(e);
        slots.push_back(0);
    }
    DecoderState st;
    std::vector<QMXORV_RD_DATA> records(8);
    // The limit 7 is the highest record number allowed and matches the eight elements of records.
    const OutputResult res = outputTrcData(st, setup, slots.data(), 0, uint32_t(slots.size()), 7, records.data());
    EXPECT_EQ(res.records, c.records);
    EXPECT_FALSE(res.limitReached);
    // Checks are made for the listed words alone, so a case pins what it is about and leaves the
    // other words open.
    for (const Check& k : c.checks)
        EXPECT_EQ(Field(records[k.record], k.word), k.value) << "record " << k.record << " word " << k.word;
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FirstGenTracePacketDecode, ::testing::ValuesIn(PacketCases()),
                         [](const auto& info) { return info.param.name; });

TEST(FirstGenTracePacketDecode, StopsAtTheRecordLimit)
{
    DecodeSetup setup;
    setup.traceInfo = kBr;
    setup.widthField = 0x2000;
    auto e = FullBranch(0x100);
    // With the branch this makes six packets, twice as many as the limit below lets through.
    for (int i = 0; i < 5; ++i)
        e.push_back(H(0));
    std::vector<uint16_t> slots;
    for (uint16_t x : e) {
        slots.push_back(x);
        slots.push_back(0);
    }
    DecoderState st;
    std::vector<QMXORV_RD_DATA> records(4);
    // A marker in the first element after the allowed records shows whether the decoder writes
    // past its limit.
    records[3].type = 0xEE;
    // Limit 2 allows records 0, 1 and 2, so three are reported and the caller's array must hold
    // limit + 1 elements.
    const OutputResult res = outputTrcData(st, setup, slots.data(), 0, uint32_t(slots.size()), 2, records.data());
    EXPECT_TRUE(res.limitReached);
    EXPECT_EQ(res.records, 3u);
    EXPECT_EQ(records[3].type, 0xEE);
}

TEST(FirstGenTraceCompression, NibbleCounts)
{
    // Codes 0 to 3 double from 1 to 8 nibbles; a code outside that range yields 0.
    const uint32_t expected[] = {1, 2, 4, 8, 0, 0};
    for (uint8_t code = 0; code < 6; ++code)
        EXPECT_EQ(getBitCompressInfo(code), expected[code]) << int(code);
}

// The previous stamp is 64 bits wide so that -1 can mean that none is known, while every 32-bit
// stamp, 0xFFFFFFFF included, stays a valid value.
struct StampCase {
    std::string name;
    int64_t prev;
    uint8_t code;
    uint32_t stamp, result;
    int64_t prevAfter;
    bool fullSeen;
};

TEST(FirstGenTraceCompression, TimeStampCompletion)
{
    // The code says how many low nibbles were sent, and the rest comes from the previous stamp:
    // 0x12345610 with low byte 0x20 gives 0x12345620. The result becomes the new previous stamp,
    // so an error would spread to the stamps after it. fullSeen turns true just for code 3, which
    // sends all eight nibbles.
    const StampCase cases[] = {
        {"NoPreviousKeepsTheLowBits", -1, 1, 0x1234, 0x34, 0x34, false},
        {"LowByteAfterPrevious", 0x12345610, 1, 0x20, 0x12345620, 0x12345620, false},
        // A smaller low part than the previous one keeps the previous upper bits: nothing carries.
        {"SmallerLowByteDoesNotCarry", 0x123456F0, 1, 0x05, 0x12345605, 0x12345605, false},
        {"SmallerNibbleDoesNotCarry", 0x1F, 0, 0x2, 0x12, 0x12, false},
        {"SmallerHalfWordDoesNotCarry", 0x0001FFF0, 2, 0x0010, 0x00010010, 0x00010010, false},
        {"EqualLowPartStays", 0x1234, 1, 0x34, 0x1234, 0x1234, false},
        {"FullStamp", 0x5, 3, 0xCAFEF00D, 0xCAFEF00D, 0xCAFEF00D, true},
        {"OtherCodeForgets", 0x5, 4, 0x77, 0x77, -1, false},
    };
    for (const StampCase& c : cases) {
        DecoderState st;
        st.preTimeStamp = c.prev;
        uint32_t stamp = c.stamp;
        setTimeStampComplement(st, c.code, &stamp);
        EXPECT_EQ(stamp, c.result) << c.name;
        EXPECT_EQ(st.preTimeStamp, c.prevAfter) << c.name;
        EXPECT_EQ(st.getTimeStamp, c.fullSeen) << c.name;
    }
}

// The starting knowledge, the call's arguments and everything the call may change: the value, both
// bases and both known flags. A result of 1 means that the address is complete.
struct AddrCase {
    std::string name;
    bool brKnown, dtKnown;
    uint32_t nibbles, value, kind;
    int update;
    uint32_t valueAfter;
    int result;
    uint32_t brBaseAfter, dtBaseAfter;
    bool brKnownAfter, dtKnownAfter;
};

TEST(FirstGenTraceCompression, AddressCompletion)
{
    // N is the value a forgotten base gets. B and D differ in every nibble, so a completion from
    // the wrong base shows.
    constexpr uint32_t B = 0x12345678, D = 0xABCDEF01, N = 0xFFFFFFFF;
    // With update 0 the address is completed but the base stays: six nibbles give 0x12ABCDEF while
    // the base remains B. With update 1 the completed address becomes the base of its own kind,
    // and the base of the other kind is left alone.
    const AddrCase cases[] = {
        {"ThreeNibbles", true, false, 3, 0xABC, kAddrBranch, 1, 0x12345ABC, 1, 0x12345ABC, D, true, false},
        {"SixNibbles", true, false, 6, 0xABCDEF, kAddrBranch, 0, 0x12ABCDEF, 1, B, D, true, false},
        {"SevenNibbles", true, false, 7, 0x9999999, kAddrBranch, 0, 0x19999999, 1, B, D, true, false},
        {"NoBaseStaysPartialAndForgetsIt", false, false, 3, 0xABC, kAddrBranch, 1, 0xABC, 0, N, D, false, false},
        {"FullBranchBecomesKnown", false, false, 8, 0x11223344, kAddrBranch, 1, 0x11223344, 1, 0x11223344, D, true, false},
        {"FullWithoutUpdateStaysUnknown", false, false, 8, 0x11223344, kAddrBranch, 0, 0x11223344, 1, B, D, false, false},
        {"FullSecondAddressMarksTheBranchBase", false, false, 8, 0x5, kAddrSecond, 0, 0x5, 1, B, D, true, false},
        {"DataFromTheDataBase", false, true, 2, 0x77, kAddrData, 1, 0xABCDEF77, 1, B, 0xABCDEF77, false, true},
        {"FullData", false, false, 8, 0x100, kAddrData, 1, 0x100, 1, B, 0x100, false, true},
        {"NoNibbles", true, true, 0, 0x1, kAddrData, 1, 0x1, 0, B, N, true, true},
        {"NineNibbles", true, true, 9, 0x1, kAddrBranch, 0, 0x1, 0, B, D, true, true},
    };
    for (const AddrCase& c : cases) {
        DecoderState st;
        // The base is loaded even when its flag is false. The flag has to decide: with it false,
        // 0xABC must stay partial although B is there to complete it.
        st.preBrAddr = B;
        st.getBrAddr = c.brKnown;
        st.preDtAddr = D;
        st.getDtAddr = c.dtKnown;
        uint32_t v = c.value;
        EXPECT_EQ(setAddrInfoComplement(st, c.nibbles, &v, c.kind, c.update), c.result) << c.name;
        EXPECT_EQ(v, c.valueAfter) << c.name;
        EXPECT_EQ(st.preBrAddr, c.brBaseAfter) << c.name;
        EXPECT_EQ(st.preDtAddr, c.dtBaseAfter) << c.name;
        EXPECT_EQ(st.getBrAddr, c.brKnownAfter) << c.name;
        EXPECT_EQ(st.getDtAddr, c.dtKnownAfter) << c.name;
    }
}

TEST(FirstGenTraceCompression, AccessKindOfDataTypes)
{
    // Pairs of direction and size for types 8 to 15, with 0 for a read and 1 for a write. Types 9
    // to 11 read 1, 2 and 4 bytes and 12 to 14 write them; types 8 and 15 come out as a four-byte
    // write.
    const uint32_t expected[][2] = {{1, 4}, {0, 1}, {0, 2}, {0, 4}, {1, 1}, {1, 2}, {1, 4}, {1, 4}};
    for (uint8_t t = 8; t <= 15; ++t) {
        // 9 is neither a direction nor a size in the table, so an output left unset would fail.
        uint32_t dir = 9, size = 9;
        setDataAccessInfo(t, &dir, &size);
        EXPECT_EQ(dir, expected[t - 8][0]) << int(t);
        EXPECT_EQ(size, expected[t - 8][1]) << int(t);
    }
}

TEST(FirstGenTracePasses, SearchReportsTheRequestedBase)
{
    DecodeSetup setup;
    setup.traceInfo = kBr | kTs;
    setup.widthField = 0x2000;
    // Ident code 3 announces an eight-nibble stamp, and the next eight nibbles are the address.
    // Both run 1 to 8, lowest first, so both read 0x87654321. The closing header ends the packet.
    const auto slots = Slots({H(7), 0x3003, 0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5001,
                              0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, H(0)});
    DecoderState st;
    // The packet holds no data address, so this search fails, yet the branch base and stamp it
    // passed are kept in the state.
    EXPECT_EQ(searchFullAddr(st, setup, kSearchData, slots.data(), 0, uint32_t(slots.size())), 0);
    EXPECT_EQ(st.preBrAddr, 0x87654321u);
    EXPECT_EQ(st.preTimeStamp, 0x87654321);
    // A new state for each search, because the first one already knows the branch base and the
    // stamp.
    DecoderState again;
    EXPECT_EQ(searchFullAddr(again, setup, kSearchBranch, slots.data(), 0, uint32_t(slots.size())), 1);
    DecoderState stamp;
    EXPECT_EQ(searchFullAddr(stamp, setup, kSearchTimeStamp, slots.data(), 0, uint32_t(slots.size())), 1);
    // A range that stops before the address is complete finds nothing.
    DecoderState partial;
    // Twelve slots are six entries: the header, the ident entry and four of the eight stamp
    // nibbles.
    EXPECT_EQ(searchFullAddr(partial, setup, kSearchBranch, slots.data(), 0, 12), 0);
}

TEST(FirstGenTracePasses, CountingSkipsThePacketsBeforeTheFirstKnownAddress)
{
    DecodeSetup setup;
    setup.traceInfo = kBr;
    setup.widthField = 0x2000;
    // The packet that makes the address known is itself a cycle and is not skipped. In the first
    // case types 0 and 6 come before the full branch, which gives 2. If no address becomes known,
    // the count is the number of packets, so a caller cannot tell from it alone whether a cycle
    // exists.
    const struct {
        std::string name;
        std::vector<uint16_t> slots;
        uint32_t skipped;
    } cases[] = {
        {"BeforeFullBranch", Slots({H(0), H(6), 0x5001, H(7), 0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007,
                                    0x5008, H(0), H(1)}),
         2},
        {"NoAddressCountsEveryPacket", Slots({H(0), H(6), H(1)}), 3},
        // A data packet that ends at its header makes the data address known.
        {"LoneType9Header", Slots({H(0), H(9), H(1), H(1)}), 1},
        {"LoneType10HeaderDoesNot", Slots({H(0), H(10), H(1)}), 3},
        {"KnownInTheLastPacket", Slots({H(0), H(7), 0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008}), 1},
    };
    for (const auto& c : cases) {
        // A base left known by one case would make the next one count too few skipped packets.
        DecoderState st;
        EXPECT_EQ(analysisNonTrcData(st, setup, c.slots.data(), uint32_t(c.slots.size())), c.skipped) << c.name;
    }
}

TEST(FirstGenTracePasses, SetupFromTheTraceModeRecord)
{
    QMXORV_RM_DATA rm{{0x01000001, 0x00003000, 0x80620000, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}};
    const DecodeSetup s = DecodeSetupFor(rm, true);
    // The mode word 0x80620000 comes back with bit 16 added, while the width field is taken over
    // as it stands.
    EXPECT_EQ(s.traceInfo, 0x80630000u);
    EXPECT_EQ(s.widthField, 0x3000u);
    EXPECT_TRUE(s.extendedAccess);
    // With the same mode record, extended access follows the second argument.
    EXPECT_FALSE(DecodeSetupFor(rm, false).extendedAccess);
    EXPECT_EQ(EntryKindsFor(0).data, 0x8000);
    // A width field other than zero selects the wide kinds, whichever of its bits is set: 0x1000
    // here, 0x2000 in the cases above.
    EXPECT_EQ(EntryKindsFor(0x1000).data, 0x5000);
}

}  // namespace
