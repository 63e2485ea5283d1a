#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "firstgen/trace/TrcReadOut.h"
#include "sim/emu/FirstGenTracePort.h"

using namespace fgtrc;

namespace {

constexpr uint32_t kWidth = 0x2000;

// An encoder's run stored in a memory of `blocks` blocks, counted; with
// `dummy`, the run starts with the dummy packet a run's trace set-up armed.
// `stamps` says which packets hold a stamp and `info` is the trace
// information word they are read with.
struct Recorded {
    Recorded(uint32_t packets, uint32_t blocks, uint32_t syncEvery = 12, bool dummy = false,
             emusim::TraceStamps stamps = emusim::TraceStamps::kAll, std::optional<uint32_t> info = std::nullopt)
        : encoder(kWidth, 1, stamps)
    {
        if (dummy) {
            encoder.StartWithDummy();
        }
        encoder.Generate(packets, syncEvery);
        image = encoder.Store(blocks);
        port = std::make_unique<emusim::FirstGenTracePort>(image);
        geo.blockEnd = blocks - 1;
        geo.dummyArmed = dummy;
        // Data addresses searched for too (bit 18), so that every base is looked for.
        setup.traceInfo = info.value_or(emusim::FirstGenTraceEncoder::kTraceInfo | (dummy ? kInfoSearchDataAddr : 0));
        setup.widthField = kWidth;
        EXPECT_EQ(getTraceCycle(*port, geo, setup, st, ix, &cycles), 0u);
    }
    ReadOut Out() { return ReadOut{*port, geo, setup, st, ix, cycles.last}; }
    std::vector<emusim::TraceRecord> Expected() const
    {
        return encoder.Expected(image.firstEntry, nullptr, setup.traceInfo);
    }
    // The first cycle after which the recording has held a full branch and
    // a full data address (the cycle count when it never did).
    uint32_t FirstCycleWithBases() const
    {
        size_t start = 0;
        encoder.Expected(image.firstEntry, &start, setup.traceInfo);
        bool branch = false, data = false;
        for (size_t i = start; i < encoder.packets().size(); ++i) {
            const emusim::TracePacket& p = encoder.packets()[i];
            branch = branch || (p.type == 7 && p.addrNibbles == 8);
            data = data || (p.type >= 9 && p.type <= 14 && p.addrNibbles == 8);
            if (branch && data) {
                return uint32_t(i - start + 1);
            }
        }
        return cycles.last + 1;
    }
    std::vector<QMXORV_RD_DATA> Read(uint32_t start, uint32_t end, uint32_t* result, uint32_t* written)
    {
        std::vector<QMXORV_RD_DATA> rd(size_t(end - start) + 1);
        std::memset(rd.data(), 0xAB, rd.size() * sizeof(QMXORV_RD_DATA));
        ReadOut ro = Out();
        *result = getORVCls3RD(ro, start, end, rd.data(), written);
        return rd;
    }

    emusim::FirstGenTraceEncoder encoder;
    emusim::FirstGenTraceEncoder::Image image;
    std::unique_ptr<emusim::FirstGenTracePort> port;
    TraceGeometry geo;
    DecodeSetup setup;
    DecoderState st;
    CycleIndex ix;
    QMXORV_RCY_DATA cycles{};
};

void ExpectRecords(const std::vector<QMXORV_RD_DATA>& rd, const std::vector<emusim::TraceRecord>& expected,
                   size_t from, const char* what)
{
    ASSERT_LE(from + rd.size(), expected.size()) << what;
    for (size_t i = 0; i < rd.size(); ++i) {
        const emusim::TraceRecord& e = expected[from + i];
        // A return (type 8) takes its stamp from the branch packet after
        // it, which a range ending on it does not decode.
        const bool lastReturn = i + 1 == rd.size() && e.type == 8 && from + rd.size() < expected.size();
        for (int w = 0; w < 8; ++w) {
            if (!(lastReturn && w == 2)) {
                ASSERT_EQ(rd[i].word[w], e.w[w]) << what << ": record " << from + i << " word " << w;
            }
        }
        ASSERT_EQ(rd[i].type, e.type) << what << ": record " << from + i;
    }
}

// Every cycle of a trace that never wrapped, and of one that wrapped many
// times, decodes to the records the encoder made.
TEST(ReadOut, AWholeTraceDecodesToTheEncodersRecords)
{
    for (auto [packets, blocks, what] : {std::tuple{620u, 8u, "not wrapped"}, std::tuple{3000u, 4u, "wrapped"}}) {
        Recorded r(packets, blocks);
        ASSERT_NE(r.cycles.last, kNone) << what;
        const auto expected = r.encoder.Expected(r.image.firstEntry);
        uint32_t result = 1, written = 0;
        const auto rd = r.Read(0, r.cycles.last, &result, &written);
        ASSERT_EQ(result, 0u) << what;
        EXPECT_EQ(written, rd.size()) << what;
        ASSERT_EQ(expected.size(), rd.size()) << what;
        ExpectRecords(rd, expected, 0, what);
    }
}

// Full addresses are rare: a range in the middle of a wrapped trace must
// find its bases blocks earlier.
TEST(ReadOut, ARangeInTheMiddleOfAWrappedTraceFindsItsBases)
{
    Recorded r(4000, 7, 400);
    ASSERT_TRUE(r.ix.memOvr);
    const auto expected = r.encoder.Expected(r.image.firstEntry);
    ASSERT_EQ(expected.size(), size_t(r.cycles.last) + 1);
    for (uint32_t start : {r.cycles.last / 3, r.cycles.last / 2, r.cycles.last - 20}) {
        uint32_t result = 1, written = 0;
        const auto rd = r.Read(start, start + 15, &result, &written);
        ASSERT_EQ(result, 0u) << start;
        EXPECT_EQ(written, 16u);
        ExpectRecords(rd, expected, start, "middle");
    }
    EXPECT_GT(r.port->blockReads, 0u);
}

// A range that ends on a block's last cycle reads the next block too, so
// that the last record is whole: every block's own range decodes as the
// whole trace does.
TEST(ReadOut, EachBlocksOwnRangeDecodesWhole)
{
    Recorded r(3000, 5);
    const auto expected = r.encoder.Expected(r.image.firstEntry);
    size_t ranges = 0;
    for (uint32_t b = 0; b <= r.geo.blockEnd + 1; ++b) {
        const CycleRange e = r.ix.index[b];
        if (e.empty() || e.last > r.cycles.last) {
            continue;
        }
        uint32_t result = 1, written = 0;
        const auto rd = r.Read(e.first, e.last, &result, &written);
        ASSERT_EQ(result, 0u) << "block " << b;
        EXPECT_EQ(written, rd.size()) << "block " << b;
        ExpectRecords(rd, expected, e.first, "block range");
        ++ranges;
    }
    EXPECT_GE(ranges, 4u);
}

// The range of every block, from its first cycle and from within, that
// starts at or after `from` decodes to the encoder's records; at least
// `minBlocks` blocks have one.
void ExpectEveryBlockRange(Recorded& r, uint32_t from, const char* what, size_t minBlocks)
{
    const auto expected = r.Expected();
    ASSERT_EQ(expected.size(), size_t(r.cycles.last) + 1) << what;
    size_t blocks = 0;
    for (uint32_t b = 0; b <= r.geo.blockEnd + 1; ++b) {
        const CycleRange e = r.ix.index[b];
        if (e.empty() || e.last > r.cycles.last || e.last < from) {
            continue;
        }
        for (uint32_t into : {0u, 7u}) {
            const uint32_t start = std::min(e.first + into, e.last);
            if (start < from) {
                continue;
            }
            uint32_t result = 1, written = 0;
            const auto rd = r.Read(start, e.last, &result, &written);
            ASSERT_EQ(result, 0u) << what << ": block " << b;
            ExpectRecords(rd, expected, start, what);
        }
        ++blocks;
    }
    EXPECT_GE(blocks, minBlocks) << what;
}

// Whichever kinds the trace information word leaves unsearched (bits 17,
// 18, 22), every range whose bases lie before it decodes to what was
// recorded, also where the packets hold a kind that is not searched for: its
// value is then the one the decoding reached, not what the other kinds'
// searches left of it before the backward walk. Full values are rare, so the
// walk goes back through earlier blocks.
TEST(ReadOut, EveryRangeDecodesWhateverKindsAreSearchedFor)
{
    using emusim::TraceStamps;
    constexpr uint32_t kBranch = kInfoBranchAddr, kData = kInfoSearchDataAddr, kStamp = kInfoTimeStamp;
    struct KindsCase {
        const char* what;
        uint32_t searched;  // bits 17, 18 and 22 of the word
        TraceStamps stamps;
    };
    // The packets hold branch and data addresses in every case. Without bit
    // 22 the data packets hold no stamps (their nibbles would read as address
    // nibbles); type-7 packets may. Where neither address is searched, no
    // packet starts a cycle.
    const KindsCase cases[] = {
        {"all searched", kBranch | kData | kStamp, TraceStamps::kAll},
        {"stamps in branch packets, not searched", kBranch | kData, TraceStamps::kBranchOnly},
        {"data addresses not searched", kBranch | kStamp, TraceStamps::kAll},
        {"data addresses and stamps not searched", kBranch, TraceStamps::kBranchOnly},
        {"branch addresses not searched", kData | kStamp, TraceStamps::kAll},
        {"only data addresses searched, no stamps", kData, TraceStamps::kNone},
    };
    const uint32_t others = emusim::FirstGenTraceEncoder::kTraceInfo & ~(kBranch | kStamp);
    for (const KindsCase& c : cases) {
        for (auto [packets, blocks, wrapped] : {std::tuple{2000u, 40u, false}, std::tuple{4000u, 7u, true}}) {
            SCOPED_TRACE(wrapped ? "wrapped" : "not wrapped");
            Recorded r(packets, blocks, 400, false, c.stamps, others | c.searched);
            ASSERT_EQ(r.ix.memOvr, wrapped) << c.what;
            ExpectEveryBlockRange(r, wrapped ? r.FirstCycleWithBases() : 0, c.what, 4);
        }
    }
}

// In a memory that wrapped, the full values before the first cycles were
// overwritten: those cycles decode with the bases unknown, as at the start
// of a memory that never wrapped. The backward search stops at the oldest
// block and takes nothing from the newest, recorded after them.
TEST(ReadOut, TheFirstCyclesOfAWrappedTraceTakeNoBaseFromTheNewestBlocks)
{
    Recorded r(4000, 7, 400, false, emusim::TraceStamps::kAll,
               emusim::FirstGenTraceEncoder::kTraceInfo | kInfoSearchDataAddr);
    ASSERT_TRUE(r.ix.memOvr);
    const auto expected = r.Expected();
    const uint32_t bases = r.FirstCycleWithBases();
    ASSERT_LT(bases, expected.size());
    ASSERT_TRUE(std::any_of(expected.begin(), expected.begin() + bases,
                            [](const emusim::TraceRecord& e) { return e.type == 7 && e.w[3] == 0; }))
        << "the first cycles hold branch addresses that cannot be completed";
    ExpectEveryBlockRange(r, 0, "from the first cycle", 6);
}

// A memory that wrapped, with full values so rare that a range in the
// newest block or in the buffer finds no base in the data it reads: the walk
// back searches every block down to the oldest, whatever kinds the word
// searches for, and carries what it found on the way forward to the range.
TEST(ReadOut, RangesInTheNewestBlockAndTheBufferOfAWrappedTraceTakeTheBasesTheWalkFound)
{
    using emusim::TraceStamps;
    constexpr uint32_t kBranch = kInfoBranchAddr, kData = kInfoSearchDataAddr, kStamp = kInfoTimeStamp;
    const uint32_t others = emusim::FirstGenTraceEncoder::kTraceInfo & ~(kBranch | kStamp);
    struct Case {
        uint32_t searched;  // bits 17, 18 and 22 of the word
        TraceStamps stamps;
        uint32_t syncEvery;
    };
    const Case cases[] = {
        {kBranch | kData | kStamp, TraceStamps::kAll, 0}, {kBranch | kData | kStamp, TraceStamps::kAll, 2000},
        {kBranch | kData, TraceStamps::kBranchOnly, 0},   {kBranch | kData, TraceStamps::kBranchOnly, 2000},
        {kBranch | kStamp, TraceStamps::kAll, 0},         {kBranch | kStamp, TraceStamps::kAll, 2000},
        {kBranch, TraceStamps::kBranchOnly, 0},           {kBranch, TraceStamps::kBranchOnly, 2000},
    };
    size_t ranges = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << std::hex << (others | c.searched) << std::dec
                                        << ", a full value every " << c.syncEvery << " packets");
        Recorded r(2100, 7, c.syncEvery, false, c.stamps, others | c.searched);
        ASSERT_TRUE(r.ix.memOvr);
        const auto expected = r.Expected();
        ASSERT_EQ(expected.size(), size_t(r.cycles.last) + 1);
        for (const uint32_t b : {uint32_t(r.ix.endBlock), r.geo.blockEnd + 1}) {
            const CycleRange e = r.ix.index[b];
            ASSERT_FALSE(e.empty()) << "block " << b;
            for (const uint32_t into : {0u, 7u}) {
                const uint32_t start = std::min(e.first + into, e.last);
                uint32_t result = 1, written = 0;
                const auto rd = r.Read(start, e.last, &result, &written);
                ASSERT_EQ(result, 0u) << "block " << b;
                ExpectRecords(rd, expected, start, b > r.geo.blockEnd ? "buffer" : "newest block");
                ++ranges;
            }
        }
    }
    EXPECT_EQ(ranges, 32u);
}

// A trace that starts with the dummy packet and has no full branch address:
// ranges from the start and from within every block complete from the
// dummy packet's values, found in the read data for block 0 and by the walk
// back to block 0 for the others, also where the packets read before the
// range hold a full stamp but no full address.
TEST(ReadOut, EveryBlockOfATraceStartingWithTheDummyPacketFindsItsBases)
{
    Recorded r(3000, 40, 0, true);
    ASSERT_TRUE(r.ix.dummyTrcPkt);
    ASSERT_EQ(r.ix.startBlock, 0u);
    ExpectEveryBlockRange(r, 0, "block range", 25);
}

// Memory that holds only the dummy packet and packets without address, and
// every cycle still in the buffer: the count leaves out the buffer's packets
// before its first branch or data packet, and the records complete from the
// dummy packet's values.
TEST(ReadOut, CyclesOnlyInTheBufferAfterTheDummyPacketCompleteFromIt)
{
    emusim::FirstGenTraceEncoder encoder(kWidth, 4);
    encoder.StartWithDummy();
    while (encoder.entries().size() < emusim::FirstGenTraceEncoder::kEntriesPerBlock + 10) {
        encoder.Add(emusim::TracePacket{});
    }
    encoder.Generate(60, 0);
    const auto image = encoder.Store(8);
    ASSERT_EQ(image.w, 1u) << "one block written, the rest in the buffer";
    emusim::FirstGenTracePort port(image);
    TraceGeometry geo;
    geo.blockEnd = 7;
    geo.dummyArmed = true;
    DecodeSetup setup;
    setup.traceInfo = emusim::FirstGenTraceEncoder::kTraceInfo | kInfoSearchDataAddr;
    setup.widthField = kWidth;
    DecoderState st;
    CycleIndex ix;
    QMXORV_RCY_DATA cycles{};
    ASSERT_EQ(getTraceCycle(port, geo, setup, st, ix, &cycles), 0u);
    ASSERT_EQ(ix.startBlock, geo.blockEnd + 1);
    const auto expected = encoder.Expected();
    ASSERT_EQ(size_t(cycles.last) + 1, expected.size());
    std::vector<QMXORV_RD_DATA> rd(expected.size());
    uint32_t written = 0;
    ReadOut ro{port, geo, setup, st, ix, cycles.last};
    ASSERT_EQ(getORVCls3RD(ro, 0, cycles.last, rd.data(), &written), 0u);
    ExpectRecords(rd, expected, 0, "buffer");
}

// Every byte of the records is `byte`.
bool AllBytes(const QMXORV_RD_DATA* rd, size_t count, uint8_t byte)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(rd);
    return std::all_of(bytes, bytes + count * sizeof(QMXORV_RD_DATA), [byte](uint8_t b) { return b == byte; });
}

TEST(ReadOut, ACycleNoEntryCoversIsRefusedWithTheRecordsUntouched)
{
    Recorded r(620, 8);
    uint32_t result = 0, written = 7;
    const auto rd = r.Read(r.cycles.last + 1, r.cycles.last + 2, &result, &written);
    EXPECT_EQ(result, 0x01000000u);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(AllBytes(rd.data(), rd.size(), 0xAB));
}

// A failed read, of the range's blocks or of a block the backward search
// looks at, comes back with its code before anything is written.
TEST(ReadOut, AFailedReadLeavesTheRecordsUntouched)
{
    Recorded r(4000, 7, 400);
    const uint32_t start = r.cycles.last / 2;
    uint32_t result = 1, written = 0;
    r.port->memBlockCalls = 0;
    r.Read(start, start + 15, &result, &written);
    ASSERT_EQ(result, 0u);
    const uint32_t calls = r.port->memBlockCalls;
    ASSERT_GT(calls, 1u) << "the range's blocks, then the search";
    for (uint32_t failing : {1u, calls}) {
        SCOPED_TRACE(failing);
        r.port->memBlockCalls = 0;
        r.port->failMemBlockCall = failing;
        const auto rd = r.Read(start, start + 15, &result, &written);
        EXPECT_EQ(result, 0x7F000000u);
        EXPECT_EQ(written, 0u);
        EXPECT_TRUE(AllBytes(rd.data(), rd.size(), 0xAB));
    }
}

// An index that claims more cycles than the data hold: the records the
// data reached keep what the output pass wrote, those it could not fill are
// cleared, and the count says how many were written.
TEST(ReadOut, ARangeBeyondTheDataSaysHowManyItWrote)
{
    Recorded r(620, 8);
    const uint32_t last = r.cycles.last;
    const auto expected = r.encoder.Expected(r.image.firstEntry);
    r.ix.index[r.geo.blockEnd + 1].last = last + 10;
    uint32_t result = 1, written = 0;
    const auto rd = r.Read(last - 2, last + 10, &result, &written);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(written, 3u);
    ExpectRecords({rd.begin(), rd.begin() + written}, expected, last - 2, "written");
    EXPECT_TRUE(AllBytes(rd.data() + written, rd.size() - written, 0));
}

TEST(ReadOut, TheBlockOfACycle)
{
    CycleIndex ix;
    ix.startBlock = 2;
    ix.endBlock = 1;  // wrapped: 2, 3, then 0, 1
    ix.index[2] = {0, 9};
    ix.index[3] = {10, 19};
    ix.index[0] = {20, 29};
    ix.index[1] = {30, 39};
    ix.index[4] = {39, 45};  // the buffer of a memory whose last block is 3
    uint32_t block = 99;
    EXPECT_EQ(getTrcIndex(ix, 3, 15, 2, 3, &block), 0u);
    EXPECT_EQ(block, 3u);
    EXPECT_EQ(getTrcIndex(ix, 3, 25, 2, 3, &block), 0u) << "found again from block 0";
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(getTrcIndex(ix, 3, 44, 2, 3, &block), 0u) << "in the buffer";
    EXPECT_EQ(block, 1u);
    EXPECT_EQ(ix.index[1].last, 45u) << "the end block takes the buffer's last cycle";
    EXPECT_EQ(getTrcIndex(ix, 3, 46, 2, 3, &block), 0x01000000u);
}

}  // namespace
