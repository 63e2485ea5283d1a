/*
 * Exercises the memory move, compare and search operations against a simulated target, and the
 * byte search on its own over a plain buffer. The fixture describes a target with one RAM area and
 * loads that description before any operation runs, while Put and Get reach the simulated memory
 * directly and so leave no command in the log. The tests judge an operation by its return value,
 * its result record, the bytes left in memory and, for the move, the order of the commands sent.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/link/LinkFixture.h"
#include "emulib/memory/BareArea.h"
#include "mcu/McuRecords.h"
#include "memory/MemOps.h"

namespace {

using namespace mcu;

constexpr uint32_t kRam = 0x20000000;

// A little-endian RAM target behind the simulator.
class MemOpsTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        AreaRecord a = BareArea();
        uint8_t* p = a.data();
        SetLe32(p, area::kRamCount, 1);
        SetLe32(p, area::kRamStart, kRam);
        // The end address is inclusive, so the area is 0x10000 bytes long, and each address the
        // tests use lies within it.
        SetLe32(p, area::kRamEnd, kRam + 0xFFFF);
        SetKeptMcuRecords(a, DefaultInfoRecord());
        SetFwCtrlData();
        SetMcuDefData();
    }
    void Put(uint32_t at, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            sim.target[at + uint32_t(i)] = bytes[i];
        }
    }
    std::vector<uint8_t> Get(uint32_t at, uint32_t n)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < n; ++i) {
            // An address that was never written reads as 0, so Get cannot tell a gap from a stored
            // zero. Asking count first keeps the lookup from inserting an entry for such an
            // address.
            bytes.push_back(sim.target.count(at + i) ? sim.target[at + i] : 0);
        }
        return bytes;
    }
};

TEST_F(MemOpsTest, MoveReadsTheSourceAndWritesItToTheDestination)
{
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Put(kRam + 0x101, bytes);
    QMX_VERIFYERR_DATA record{};
    // Both ranges include their end: 0x10A - 0x101 + 1 gives the ten bytes. The odd start
    // addresses show that no alignment is needed with these arguments.
    ASSERT_EQ(DO_MOVE(kRam + 0x101, kRam + 0x10A, kRam + 0x201, kRam + 0x20A, 0, 0, &record), 0u);
    EXPECT_EQ(Get(kRam + 0x201, 10), bytes);
    // The bytes just before and just after the destination must still be 0. As the source holds no
    // zero, a copy that spilled over either end would show here.
    EXPECT_EQ(Get(kRam + 0x200, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(Get(kRam + 0x20B, 1), std::vector<uint8_t>{0});
    const auto words = sim.Words();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), 0x2850);
    EXPECT_EQ(words.back(), 0x2852);

    // From here each 0x2850, the read command, fails. The log is emptied as well, since the 0x2852
    // write of the first move would otherwise trip the loop below.
    sim.faults[0x2850].status = emusim::EmuSim::kUnknownCommand;
    sim.log.clear();
    EXPECT_NE(DO_MOVE(kRam, kRam + 3, kRam + 0x300, kRam + 0x303, 0, 2, &record), 0u);
    for (uint16_t w : sim.Words()) {
        EXPECT_NE(w, 0x2852) << "nothing is written after a failed read";
    }
}

TEST_F(MemOpsTest, CompareReportsTheFirstDifferingStep)
{
    std::vector<uint8_t> first(32), second(32);
    for (uint8_t i = 0; i < 32; ++i) {
        first[i] = second[i] = i;
    }
    // Byte 13 falls in the step of four that starts at 12, so the report names address 12 and
    // carries that whole step from both sides, not the single byte.
    second[13] = 0xEE;
    Put(kRam, first);
    Put(kRam + 0x1000, second);
    QMX_COMPERR_DATA r{};
    ASSERT_EQ(DO_MCMP(kRam, kRam + 31, kRam + 0x1000, 0, 4, &r), 0u);
    EXPECT_EQ(r.different, 1u);
    EXPECT_EQ(uint32_t(r.firstAddress), kRam + 12);
    EXPECT_EQ(uint32_t(r.secondAddress), kRam + 0x100C);
    EXPECT_EQ(std::vector<uint8_t>(r.first, r.first + 4), (std::vector<uint8_t>{12, 13, 14, 15}));
    EXPECT_EQ(std::vector<uint8_t>(r.second, r.second + 4), (std::vector<uint8_t>{12, 0xEE, 14, 15}));

    Put(kRam + 0x100D, {13});
    r = QMX_COMPERR_DATA{};
    // Starting from 7 proves that the call itself stores 0 for equal ranges, rather than leaving
    // the field alone.
    r.different = 7;
    // An inclusive end of 30 makes 31 bytes: seven steps of four and a last one of three.
    ASSERT_EQ(DO_MCMP(kRam, kRam + 30, kRam + 0x1000, 0, 4, &r), 0u);
    EXPECT_EQ(r.different, 0u) << "equal ranges with a shorter last step";
}

TEST(SearchBytes, PositionsStepsAndMasks)
{
    // Data: the pattern AA BB at offsets 1 and 6.
    const uint8_t data[10] = {0, 0xAA, 0xBB, 0, 0, 0, 0xAA, 0xBB, 0, 0};
    const uint8_t ab[2] = {0xAA, 0xBB}, all[2] = {0xFF, 0xFF}, high[2] = {0xF0, 0xFF};
    const uint8_t a0[2] = {0xA0, 0xBB};
    const uint8_t zero[1] = {0}, one[1] = {0xFF};
    struct Case {
        uint32_t equ, dir, kind;
        const uint8_t* pattern;
        const uint8_t* mask;
        uint32_t length;
        uint32_t notFound, at;
    };
    // Positions count from the start of the data in both directions. For the backward not-equal
    // row, offsets 9 and 8 hold 0 and are passed over, so 0xBB at 7 is the answer. For the mask
    // row, 0xAA & 0xF0 is 0xA0 and matches at 1. In the last row the first pair, 00 AA, already
    // differs from AA BB.
    const Case cases[] = {
        {0, 0, 0, ab, all, 2, 0, 1},   // every byte position is tried
        {0, 0, 1, ab, all, 2, 0, 6},   // only 0, 2, 4, 6, 8
        {0, 1, 0, ab, all, 2, 0, 6},   // backward from the end
        {0, 0, 0, a0, high, 2, 0, 1},  // masked bits do not count
        {0, 0, 0, a0, all, 2, 1, 0},
        {1, 0, 0, zero, one, 1, 0, 1},  // first byte that is not 0
        {1, 1, 0, zero, one, 1, 0, 7},
        {1, 0, 0, ab, all, 2, 0, 0},   // not-equal with a longer pattern steps by its length
    };
    for (const Case& c : cases) {
        const QMX_SEARCH_DATA r = SearchBytes(data, 10, c.equ, c.dir, c.kind, c.pattern, c.mask, c.length);
        EXPECT_EQ(r.notFound, c.notFound) << c.equ << c.dir << c.kind;
        // A miss gives address 0 too, as in the fifth row, so the address means something only
        // when notFound is 0.
        EXPECT_EQ(r.address, c.at) << c.equ << c.dir << c.kind;
    }
    // A pattern longer than what remains never matches.
    const uint8_t tail[2] = {0, 0};
    // Two zero bytes remain at offset 8 and just hold the pattern. At offset 9 one byte remains,
    // and although it equals the pattern's first byte, that is not a match.
    EXPECT_EQ(SearchBytes(data + 8, 2, 0, 0, 0, tail, all, 2).address, 0u);
    EXPECT_EQ(SearchBytes(data + 9, 1, 0, 0, 0, tail, all, 2).notFound, 1u);
}

TEST_F(MemOpsTest, SearchReportsTheTargetAddress)
{
    Put(kRam + 0x40, {0x12, 0x34});
    const uint8_t pattern[2] = {0x12, 0x34}, mask[2] = {0xFF, 0xFF};
    QMX_SEARCH_DATA r{};
    // The result is an absolute target address, here the range's start plus 0x40, whereas
    // SearchBytes reports an offset into its buffer.
    ASSERT_EQ(DO_MSER(kRam, kRam + 0xFF, 0, 0, 0, 0, 2, pattern, mask, &r), 0u);
    EXPECT_EQ(r.notFound, 0u);
    EXPECT_EQ(uint32_t(r.address), kRam + 0x40);
}

}  // namespace
