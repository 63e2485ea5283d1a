/*
 * Checks the host calls for moving, comparing and searching target memory, together with the
 * work-area guard that write and fill share with move. Put and Get reach the simulator's memory
 * directly, while Move, Compare and Search go through the host library and supply the result
 * records and patterns a test does not care about. Two tests clear the simulator's log before
 * refused calls and expect it to stay empty, so a refusal must come before any command to the
 * target.
 */
#include <functional>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"

namespace {

// Move, compare and search of the first-version library over the
// simulator's memory: a RAM-only target of 64 KiB at kRam; addresses from
// 0x30000000 up are unmapped, so that the large ranges of the size checks
// cost no target traffic.
class BlockOpsTest : public RunSession {
protected:
    void Put(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            sim.target[address + uint32_t(i)] = bytes[i];
        }
    }
    std::vector<uint8_t> Get(uint32_t address, size_t n)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i) {
            bytes.push_back(sim.target[address + uint32_t(i)]);
        }
        return bytes;
    }
    // The end address is inclusive, so a one-byte move has s equal to e. Access sizes 0, 1 and 2
    // stand for byte, word and long.
    uint32_t Move(uint32_t s, uint32_t e, uint32_t d, QMXENM_MACCESS_SIZE size = 0)
    {
        QMX_VERIFYERR_DATA v{};
        return host.MOVE(s, e, d, 0, size, &v);
    }
    // The second range starts at c and has the same length as the first. Without out, the result
    // goes to a local record.
    uint32_t Compare(uint32_t s, uint32_t e, uint32_t c, QMXENM_MACCESS_SIZE size, uint32_t unit,
                     QMX_COMPERR_DATA* out = nullptr)
    {
        QMX_COMPERR_DATA r{};
        return host.MCMP(s, e, c, size, unit, out != nullptr ? out : &r);
    }
    uint32_t Search(uint32_t s, uint32_t e, uint32_t kind, QMXENM_MACCESS_SIZE size, uint32_t length,
                    QMX_SEARCH_DATA* out = nullptr, uint32_t equal = 0, uint32_t direction = 0)
    {
        // 65 bytes, one more than the longest accepted search, so that the refused length of 65
        // still lies within both buffers. With a mask of 0xFF throughout, a masked search has to
        // match the same bytes as a plain one.
        static const std::vector<uint8_t> pattern(65, 0x11), mask(65, 0xFF);
        QMX_SEARCH_DATA r{};
        return host.MSER(s, e, equal, direction, kind, size, length, pattern.data(), mask.data(),
                         out != nullptr ? out : &r);
    }
};

TEST_F(BlockOpsTest, MoveCopiesTheTargetBytes)
{
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Put(kRam + 0x10, bytes);
    // The destination is odd while the source is not, which access size 0 allows.
    ASSERT_EQ(Move(kRam + 0x10, kRam + 0x1F, kRam + 0x203), 0u);
    EXPECT_EQ(Get(kRam + 0x203, 16), bytes);
    EXPECT_EQ(Get(kRam + 0x10, 16), bytes) << "the source stays";
}

TEST_F(BlockOpsTest, CompareReportsTheFirstDifferingUnit)
{
    Put(kRam, {1, 2, 3, 4, 5, 6, 7, 8});
    Put(kRam + 0x100, {1, 2, 3, 4, 5, 6, 9, 8});
    QMX_COMPERR_DATA r{};
    // Byte 6 is the one that differs, but the report is by unit: with units of 4 it gives offset 4
    // in both ranges and the whole unit from the second.
    ASSERT_EQ(Compare(kRam, kRam + 7, kRam + 0x100, 0, 4, &r), 0u);
    EXPECT_EQ(r.different, 1u);
    EXPECT_EQ(r.firstAddress, kRam + 4);
    EXPECT_EQ(r.secondAddress, kRam + 0x104);
    EXPECT_EQ(std::vector<uint8_t>(r.second, r.second + 4), (std::vector<uint8_t>{5, 6, 9, 8}));
    r = {};
    // Ends at byte 5, just before the difference.
    ASSERT_EQ(Compare(kRam, kRam + 5, kRam + 0x100, 0, 2, &r), 0u);
    EXPECT_EQ(r.different, 0u);
}

TEST_F(BlockOpsTest, SearchFindsThePatternInEitherDirection)
{
    Put(kRam + 0x40, {0x11, 0x11});
    Put(kRam + 0x80, {0x11, 0x11});
    QMX_SEARCH_DATA r{};
    ASSERT_EQ(Search(kRam, kRam + 0xFF, 0, 0, 2, &r), 0u);
    EXPECT_EQ(r.notFound, 0u);
    EXPECT_EQ(r.address, kRam + 0x40);
    // Direction 1 reports the last match in the range instead of the first.
    ASSERT_EQ(Search(kRam, kRam + 0xFF, 0, 0, 2, &r, 0, 1), 0u);
    EXPECT_EQ(r.address, kRam + 0x80);
    // The range stops at offset 0x3F, one byte before the first match.
    ASSERT_EQ(Search(kRam, kRam + 0x3F, 1, 0, 2, &r), 0u);
    EXPECT_EQ(r.notFound, 1u);
}

TEST_F(BlockOpsTest, ArgumentChecks)
{
    constexpr uint32_t kFar = 0x30000000;
    struct Case {
        const char* name;
        uint32_t result;
        std::function<uint32_t()> call;
    };
    // Limits are tried on both sides: a move from kFar to kFar + 0xFFFFFF is 0x1000000 bytes and
    // passes, one byte more is refused. Compare allows half as much for each range. Reaching past
    // the top means the second range would wrap: 16 bytes from 0xFFFFFFF8 would end at
    // 0x100000007.
    const Case cases[] = {
        {"move of 0x1000001 bytes", 0x01000000, [&] { return Move(kFar, kFar + 0x1000000, 0x40000000); }},
        {"move of 0x1000000 bytes", 0, [&] { return Move(kFar, kFar + 0xFFFFFF, 0x40000000); }},
        {"move with its end below its start", 0x01000000, [&] { return Move(kRam + 1, kRam, kRam + 0x100); }},
        {"move past the top", 0x01000000, [&] { return Move(kRam, kRam + 0xF, 0xFFFFFFF8); }},
        {"word move of one byte", 0x01000000, [&] { return Move(kRam, kRam, kRam + 0x100, 1); }},
        {"long move of three bytes", 0x01000000, [&] { return Move(kRam, kRam + 2, kRam + 0x100, 2); }},
        {"compare of 0x800000 bytes each", 0, [&] { return Compare(kFar, kFar + 0x7FFFFF, kFar + 0x800000, 0, 8); }},
        {"compare of 0x800001 bytes each", 0x01000000,
         [&] { return Compare(kFar, kFar + 0x800000, kFar + 0x900000, 0, 8); }},
        {"compare reaching past the top", 0x01000000, [&] { return Compare(kRam, kRam + 0xF, 0xFFFFFFF8, 0, 1); }},
        {"compare unit 3", 0x01000000, [&] { return Compare(kRam, kRam + 0xF, kRam + 0x100, 0, 3); }},
        {"odd unit for word access", 0x01000000, [&] { return Compare(kRam, kRam + 0xF, kRam + 0x100, 1, 1); }},
        {"unit 2 for long access", 0x01000000, [&] { return Compare(kRam, kRam + 0xF, kRam + 0x100, 2, 2); }},
        {"unknown access size", 0x01000000, [&] { return Compare(kRam, kRam + 0xF, kRam + 0x100, 3, 4); }},
        {"masked search of length 3", 0x01000000, [&] { return Search(kRam, kRam + 0xFF, 1, 0, 3); }},
        {"masked search of length 8", 0, [&] { return Search(kRam, kRam + 0xFF, 1, 0, 8); }},
        {"search of length 64", 0, [&] { return Search(kRam, kRam + 0xFF, 0, 0, 64); }},
        {"search of length 65", 0x01000000, [&] { return Search(kRam, kRam + 0xFF, 0, 0, 65); }},
        {"search longer than its range", 0x01000000, [&] { return Search(kRam, kRam + 3, 0, 0, 8); }},
        {"odd search length for word access", 0x01000000, [&] { return Search(kRam, kRam + 0xFF, 0, 1, 3); }},
        {"search of 0x1000001 bytes", 0x01000000, [&] { return Search(kFar, kFar + 0x1000000, 0, 0, 1); }},
        {"search direction 2", 0x01000000,
         [&] { return Search(kRam, kRam + 0xFF, 0, 0, 1, nullptr, 0, 2); }},
        {"search kind 2", 0x01000000, [&] { return Search(kRam, kRam + 0xFF, 2, 0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
    }
}

TEST_F(BlockOpsTest, MoveIntoTheWorkAreaTouchesNothing)
{
    // The work program lives in RAM at addresses with bit 31 set.
    const uint32_t ram = 0xA0000000, w = ram + 0x8000;
    RamOnlyRecords records = RamOnlyTarget(ram);
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kHostInfoSize, records.info.data()), 0u);
    const QMX_SRM_DATA s{0x03, 0x80001234, 0x8000ABCD, 0x80000077, 5, 6, w};
    ASSERT_EQ(host.SetSRM(&s), 0u);
    sim.log.clear();
    // These 16 bytes end at w + 559, the last refused byte, and those of the next move end at w
    // itself. Touching the area with one byte is enough.
    EXPECT_EQ(Move(ram, ram + 0xF, w + 559 - 0xF), 0x01030121u);
    EXPECT_EQ(Move(ram, ram + 0xF, w - 0xF), 0x01030121u);
    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(Move(ram, ram + 0xF, w + 560), 0u);
}

// With the double-precision core the work program ends 1216 bytes into the
// work area: the write, fill and move exports refuse exactly that much.
TEST_F(BlockOpsTest, DoublePrecisionWorkAreaIs1216Bytes)
{
    const uint32_t ram = 0xA0000000, w = ram + 0x8000;
    RamOnlyRecords records = RamOnlyTarget(ram);
    mcu::SetLe32(records.info.data(), mcu::info::kFpuKind, 2);
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kHostInfoSize, records.info.data()), 0u);
    const QMX_SRM_DATA s{0x03, 0x80001234, 0x8000ABCD, 0x80000077, 5, 6, w};
    ASSERT_EQ(host.SetSRM(&s), 0u);
    const uint8_t data[4] = {1, 2, 3, 4};
    const auto write = [&](uint32_t at) {
        QMX_VERIFYERR_DATA v{};
        return host.WRITE(at, at + 3, 0, 0, data, &v);
    };
    const auto fill = [&](uint32_t at) {
        QMX_VERIFYERR_DATA v{};
        return host.FILL(at, at + 3, 0, 0, 1, data, &v);
    };
    const auto move = [&](uint32_t at) { return Move(ram, ram + 3, at); };
    // The lambdas have different types, so each is wrapped in the same std::function to share one
    // loop. Four bytes at w + 1212 end at w + 1215, the last refused byte.
    for (const std::function<uint32_t(uint32_t)>& call : {std::function<uint32_t(uint32_t)>(write), {fill}, {move}}) {
        EXPECT_EQ(call(w + 1212), 0x01030121u);
        EXPECT_EQ(call(w + 1216), 0u);
    }
}

TEST_F(BlockOpsTest, CompareAndSearchAreRefusedWhileTheTargetRuns)
{
    ASSERT_EQ(host.GO(0, kRam), 0u);
    // Drops what GO logged, so that the empty log below speaks for the two refused calls alone.
    sim.log.clear();
    // The code is 0x02000000, not the 0x01000000 that ArgumentChecks expects for bad arguments.
    EXPECT_EQ(Compare(kRam, kRam + 0xF, kRam + 0x100, 0, 1), 0x02000000u);
    EXPECT_EQ(Search(kRam, kRam + 0xFF, 0, 0, 1), 0x02000000u);
    EXPECT_TRUE(sim.log.empty());
}

}  // namespace
