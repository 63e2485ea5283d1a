/*
 * Drives the RAM monitor of the simulated emulator: blocks are switched on, byte ranges are read
 * back and measurements cleared, with both the results and the commands sent being checked. A test
 * first watches an address with block 0 and then usually clears the log, so that only the later
 * traffic is counted. Reads merge their ranges into few commands, but the result keeps the order
 * and the repeats of the request. Other cases cover refused arguments, bad replies and a model
 * without the monitor.
 */
#include <memory>

#include "emulib/firstgen/FirstGenFixture.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "mcu/McuRecords.h"

namespace {

constexpr uint16_t kSetBlocks = 0x28B0, kSetItems = 0x28B2, kRead = 0x28B3, kClear = 0x28B4;

// Multi-byte command parameters go most significant byte first; the caller must make sure that
// four bytes exist from `at`.
uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
{
    return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

class RamMonitorTest : public FirstGenSession {
protected:
    void SetUp() override
    {
        FirstGenSession::SetUp();
        older.InstallRamMonitor(sim);
        Start(2);
    }
    // Block 0 on at `address`.
    uint32_t Watch(uint32_t address)
    {
        QMX_RRMB_DATA blocks{};
        // Words 0 to 31 are the on flags of the blocks and words 32 to 63 their addresses. The
        // first argument of SetRRMB is a bit mask of the blocks to set, so 1 means block 0.
        uint32_t words[64] = {};
        words[0] = 1;
        words[32] = address;
        std::memcpy(blocks.bytes, words, sizeof words);
        return host.SetRRMB(1, &blocks);
    }
    std::unique_ptr<QMX_RRMD_DATA> Request(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
    {
        // make_unique zeroes the record, so `count` starts at 0 and each range is appended in the
        // order given. Both ends are inclusive.
        auto request = std::make_unique<QMX_RRMD_DATA>();
        for (const auto& [start, end] : ranges) {
            auto& b = request->block[0];
            b.start[b.count] = start;
            b.end[b.count] = end;
            ++b.count;
        }
        return request;
    }
};

TEST_F(RamMonitorTest, MergedRangesGoAsOneCommandAndComeBackInRequestOrder)
{
    ASSERT_EQ(Watch(0x1234), 0u);
    const auto sent = sim.Sent(kSetBlocks);
    ASSERT_EQ(sent.size(), 1u);
    // After one leading byte come the block mask at 1, the on mask at 5, the byte-order mask at 9
    // and the addresses from 13, four bytes each. 0x1234 without its low ten bits is 0x1000.
    EXPECT_EQ(Be32(sent[0]->params, 13), 0x1000u) << "the address is rounded down to its 1 KB";
    EXPECT_EQ(Be32(sent[0]->params, 5), 1u) << "block 0 on";

    sim.log.clear();
    const auto request = Request({{0, 9}, {5, 20}, {21, 30}});
    auto result = std::make_unique<QMX_RRMD_GET_DATA>();
    ASSERT_EQ(host.GetRRMD(1, request.get(), result.get()), 0u);
    const auto reads = sim.Sent(kRead);
    ASSERT_EQ(reads.size(), 1u);
    // Overlapping and adjoining ranges become 0 to 30: block 0, start 0 and length 31, the last
    // two as 16-bit values.
    EXPECT_EQ(reads[0]->params, (std::vector<uint8_t>{0, 0, 0, 0, 31}));
    // Offsets 5 to 9 were asked for twice and appear twice: 10 + 16 + 10 = 36 entries, where entry
    // 10 is offset 5 again.
    std::vector<uint32_t> offsets;
    for (uint32_t a = 0; a <= 9; ++a) offsets.push_back(a);
    for (uint32_t a = 5; a <= 20; ++a) offsets.push_back(a);
    for (uint32_t a = 21; a <= 30; ++a) offsets.push_back(a);
    ASSERT_EQ(offsets.size(), 36u);
    for (size_t p = 0; p < offsets.size(); ++p) {
        // Each offset yields a pair: the second byte is stored at the entry's index and the first
        // byte 1024 further on.
        EXPECT_EQ(result->block[0][p], emusim::FirstGenSim::PairSecond(offsets[p])) << p;
        EXPECT_EQ(result->block[0][1024 + p], emusim::FirstGenSim::PairFirst(0, offsets[p])) << p;
    }
}

TEST_F(RamMonitorTest, TheRangeMergeTable)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        std::vector<std::vector<uint8_t>> reads;  // start and length of each command
    };
    // Separate ranges keep the request's order instead of being sorted, as the second row shows.
    // In the last row 6 to 99 adjoins both earlier ranges and pulls all three into one read of 111
    // bytes.
    const Case cases[] = {
        {{{10, 20}, {12, 15}}, {{0, 10, 0, 11}}},
        {{{30, 40}, {10, 20}}, {{0, 30, 0, 11}, {0, 10, 0, 11}}},
        {{{30, 40}, {10, 29}}, {{0, 10, 0, 31}}},
        {{{10, 20}, {0, 30}}, {{0, 0, 0, 31}}},
        {{{10, 20}, {0, 1023}}, {}},
        {{{100, 110}, {0, 5}, {6, 99}}, {{0, 0, 0, 111}}},
    };
    ASSERT_EQ(Watch(0x2000), 0u);
    for (const Case& c : cases) {
        sim.log.clear();
        auto request = std::make_unique<QMX_RRMD_DATA>();
        for (const auto& [s, e] : c.ranges) {
            auto& b = request->block[0];
            b.start[b.count] = s;
            b.end[b.count] = e;
            ++b.count;
        }
        auto result = std::make_unique<QMX_RRMD_GET_DATA>();
        uint32_t total = 0;
        // Lengths are added before merging, so 10 to 20 with 0 to 1023 makes 11 + 1024 = 1035 and
        // is refused, although the merged range would fit in 1024.
        for (const auto& [s, e] : c.ranges) total += e - s + 1;
        const uint32_t expected = total > 1024 ? 0x01000000u : 0u;
        ASSERT_EQ(host.GetRRMD(1, request.get(), result.get()), expected);
        if (expected != 0) {
            EXPECT_TRUE(sim.Sent(kRead).empty());
            continue;
        }
        std::vector<std::vector<uint8_t>> reads;
        for (const auto* l : sim.Sent(kRead)) {
            // Drops the block number, leaving start and length as the table lists them.
            reads.emplace_back(l->params.begin() + 1, l->params.end());
        }
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(RamMonitorTest, RefusalsBeforeAnyTraffic)
{
    ASSERT_EQ(Watch(0x3000), 0u);
    sim.log.clear();
    auto result = std::make_unique<QMX_RRMD_GET_DATA>();
    // The lengths are 601 + 423 + 1 = 1025, one over the limit. The next two requests fail for an
    // end before its start and for offset 1024, beyond the block's last offset 1023.
    EXPECT_EQ(host.GetRRMD(1, Request({{0, 600}, {601, 1023}, {0, 0}}).get(), result.get()), 0x01000000u)
        << "1025 bytes";
    EXPECT_EQ(host.GetRRMD(1, Request({{5, 4}}).get(), result.get()), 0x01000000u);
    EXPECT_EQ(host.GetRRMD(1, Request({{0, 1024}}).get(), result.get()), 0x01000000u);
    EXPECT_EQ(host.GetRRMD(2, Request({}).get(), result.get()), 0x01030502u) << "block 1 is off";
    EXPECT_EQ(host.GetRRMD(0, nullptr, nullptr), 0u);
    // Bit 4 names a fifth block, while the monitor has four.
    EXPECT_EQ(host.GetRRMD(16, Request({}).get(), result.get()), 0x01000000u);
    const uint32_t items[4] = {4, 0, 0, 0};
    EXPECT_EQ(host.SetRRMI(1, const_cast<uint32_t*>(items)), 0x01000000u);
    EXPECT_TRUE(sim.log.empty());
    QMX_RRMB_DATA twice{};
    uint32_t words[64] = {};
    words[1] = 1;
    words[33] = 0x3100;
    // Block 1 at 0x3100 rounds down to 0x3000, which block 0 already watches. The mask 2 leaves
    // block 0 on, so the two collide.
    std::memcpy(twice.bytes, words, sizeof words);
    EXPECT_EQ(host.SetRRMB(2, &twice), 0x01030500u) << "block 0 watches the same 1 KB";
}

// A reply count past the buffer or short of the range is refused; the rest
// of that reply is read and dropped, so that only the refusal fails.
TEST_F(RamMonitorTest, ARefusedReplyCountKeepsTheResultAndTheLink)
{
    ASSERT_EQ(Watch(0x3000), 0u);
    // The range needs 4 pairs: 2 is too few, and 1025 is more than the 1024 a block holds.
    for (const uint16_t count : {2, 1025}) {
        SCOPED_TRACE(count);
        older.pairCount = count;
        auto result = std::make_unique<QMX_RRMD_GET_DATA>();
        result->block[0][0] = 0x77;
        EXPECT_EQ(host.GetRRMD(1, Request({{0, 3}}).get(), result.get()), 0x01030504u);
        EXPECT_EQ(result->block[0][0], 0x77);
        older.pairCount.reset();
        // Would fail if bytes of the refused reply were still waiting to be read.
        EXPECT_EQ(host.ClrRRML(), 0u);
        ASSERT_EQ(host.GetRRMD(1, Request({{0, 3}}).get(), result.get()), 0u);
        EXPECT_EQ(result->block[0][3], emusim::FirstGenSim::PairSecond(3));
    }
}

TEST_F(RamMonitorTest, AReplyEndingBeforeItsCountIsACommunicationFailure)
{
    ASSERT_EQ(Watch(0x3000), 0u);
    sim.commands[kRead].handle = [](const std::vector<uint8_t>&) {
        // The count 0x0401 alone would be refused, but here the rest of the reply cannot be read,
        // and that failure is the one reported.
        return emusim::Reply{{0x04, 0x01, 0xA0, 0x00}};  // 1025 pairs announced, one sent
    };
    auto result = std::make_unique<QMX_RRMD_GET_DATA>();
    EXPECT_EQ(host.GetRRMD(1, Request({{0, 3}}).get(), result.get()), 0x7F000000u);
}

// The byte-order bit of a block is its area's, also for an external area in
// the chip-select 0 window of a target of the other byte order.
TEST_F(RamMonitorTest, TheByteOrderBitIsTheAreas)
{
    RamOnlyRecords records = RamOnlyTarget(0x1000);
    uint8_t* a = records.area.data();
    mcu::SetLe32(a, mcu::area::kExCount, 1);
    mcu::SetLe32(a, mcu::area::kExStart, 0xFF000000);
    mcu::SetLe32(a, mcu::area::kExEnd, 0xFF00FFFF);
    a[mcu::area::kExEndian] = 1;
    // The area table must be in place before Watch, because the byte order travels in the command
    // that sets the blocks.
    ASSERT_EQ(host.SetMCU(mcu::kAreaSize, a, mcu::kFirstVersionInfoSize, records.info.data()), 0u);
    sim.log.clear();
    ASSERT_EQ(Watch(0xFF000000), 0u);
    const auto sent = sim.Sent(kSetBlocks);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Be32(sent[0]->params, 9), 1u) << "block 0 big-endian on a little-endian target";
}

TEST_F(RamMonitorTest, ItemsClearAndTheOtherMeasurement)
{
    ASSERT_EQ(Watch(0x3000), 0u);
    sim.log.clear();
    // The value 3 selects two item kinds and each goes as its own command; 4 is refused above.
    const uint32_t items[4] = {3, 0, 0, 0};
    ASSERT_EQ(host.SetRRMI(1, const_cast<uint32_t*>(items)), 0u);
    const auto sent = sim.Sent(kSetItems);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->params[5], 0) << "item kind 0";
    EXPECT_EQ(sent[1]->params[5], 1) << "item kind 1";
    ASSERT_EQ(host.ClrRRML(), 0u);
    EXPECT_EQ(sim.Sent(kClear).size(), 1u);
    Start(1);
    EXPECT_EQ(host.ClrRRML(), 0x01030503u) << "a Noxa has no RAM monitor";
}

}  // namespace
