#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "emulib/firstgen/DurraTraceFixture.h"
#include "sim/emu/FirstGenTraceEncoder.h"

namespace {

constexpr uint32_t kWidth = 0x2000;
// Size code 7: 1 MB, 512 blocks; modes below 4 leave the last one out.
constexpr uint32_t kSizeCode = 7, kFillBlocks = 511, kFreeBlocks = 512;

// A connected Durra of board 1 whose trace memory holds what an encoder
// made, read through the exports of the first-version library.
class DurraTraceExports : public DurraTraceSession {
protected:

    // Mode `mode` with the encoder's traced kinds (or `info`) and data width.
    void SetMode(uint32_t mode, uint32_t info = emusim::FirstGenTraceEncoder::kTraceInfo)
    {
        QMXORV_RM_DATA rm{{mode << 24, kWidth, info, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, kSizeCode}};
        ASSERT_EQ(x.SetRM(&rm), 0u);
    }

    void Load(const emusim::FirstGenTraceEncoder::Image& img) { trace.Load(sim, img); }

    // A run started and stopped again with trace prepared before it, which
    // has the emulator put the dummy packet at the start of trace data.
    void RunWithTracePrepared()
    {
        mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
        mcu::SetLe32(dbg.data(), mcu::dbg::kGoEvent, 1);
        ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
        sim.log.clear();
        ASSERT_EQ(host.GO(0, kRam), 0u);
        ASSERT_EQ(Count(0x2878), 1u) << "the dummy-data command of the run's trace set-up";
        ASSERT_EQ(host.STOP(), 0u);
    }

    // Every cycle through the exports against the encoder's records.
    void ExpectAllRecords(const emusim::FirstGenTraceEncoder& encoder, uint32_t firstEntry,
                          uint32_t info = emusim::FirstGenTraceEncoder::kTraceInfo)
    {
        QMXORV_RCY_DATA rcy{};
        ASSERT_EQ(x.GetRCY(&rcy), 0u);
        const std::vector<emusim::TraceRecord> expected = encoder.Expected(firstEntry);
        ASSERT_EQ(rcy.first, 0u);
        ASSERT_EQ(size_t(rcy.last) + 1, expected.size());
        ExpectRecords(expected, 0, rcy.last, info);
    }

    // The encoder's run wrapped through a free-mode memory of every block
    // and counted through the exports: the image, the count and the records
    // it must read as (*startPacket: the packet of the first).
    void CountWrapped(const emusim::FirstGenTraceEncoder& encoder, uint32_t info,
                      emusim::FirstGenTraceEncoder::Image* img, QMXORV_RCY_DATA* rcy,
                      std::vector<emusim::TraceRecord>* expected, size_t* startPacket = nullptr)
    {
        SetMode(4, info);
        *img = encoder.Store(kFreeBlocks);
        ASSERT_TRUE(img->full);
        Load(*img);
        ASSERT_EQ(x.GetRCY(rcy), 0u);
        *expected = encoder.Expected(img->firstEntry, startPacket, info);
        ASSERT_EQ(size_t(rcy->last) + 1, expected->size());
    }

    // Cycles start to end through the exports against the encoder's records.
    void ExpectRecords(const std::vector<emusim::TraceRecord>& expected, uint32_t start, uint32_t end,
                       uint32_t info)
    {
        std::vector<QMXORV_RD_DATA> rd(size_t(end - start) + 1);
        uint32_t got = 0;
        ASSERT_EQ(x.GetRD(start, end, &got, rd.data()), 0u);
        EXPECT_EQ(got, info);
        for (size_t i = 0; i < rd.size(); ++i) {
            const emusim::TraceRecord& e = expected[start + i];
            for (int w = 0; w < 8; ++w) {
                ASSERT_EQ(rd[i].word[w], e.w[w]) << "record " << start + i << " word " << w;
            }
            ASSERT_EQ(rd[i].type, e.type) << "record " << start + i;
        }
    }
};

// A trace that never wrapped (fill mode) and one that wrapped many times
// (free mode), each in a session of its own.
struct RecordingCase {
    uint32_t mode, packets, blocks, seed;
    bool full;
};
class DurraTraceRecordings : public DurraTraceExports, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(DurraTraceRecordings, DecodeToTheEncodersRecords)
{
    const RecordingCase c = GetParam();
    SetMode(c.mode);
    emusim::FirstGenTraceEncoder encoder(kWidth, c.seed);
    encoder.Generate(c.packets);
    const auto img = encoder.Store(c.blocks);
    ASSERT_EQ(img.full, c.full);
    ASSERT_NE(img.w, 0u) << "a write address of 0 would hide the wrap";
    Load(img);
    ExpectAllRecords(encoder, img.firstEntry);
}

INSTANTIATE_TEST_SUITE_P(Recordings, DurraTraceRecordings,
                         ::testing::Values(RecordingCase{0, 30000, kFillBlocks, 3, false},
                                           RecordingCase{4, 150000, kFreeBlocks, 5, true}));

// A run started from a stopped target has the emulator put the dummy packet
// at the start of trace data. The count leaves it and the packets before the
// first branch or data packet out, and the records complete from its values,
// both when read from block 0 and from a later block whose branch base only
// the dummy packet gives.
TEST_F(DurraTraceExports, ARunsDummyPacketStartsTheTraceAndGivesItsBases)
{
    // Data addresses searched for too, so that every base is looked for.
    const uint32_t info = emusim::FirstGenTraceEncoder::kTraceInfo | (1u << 18);
    SetMode(0, info);
    RunWithTracePrepared();

    emusim::FirstGenTraceEncoder encoder(kWidth, 11);
    encoder.StartWithDummy();
    encoder.Generate(3000, 0);
    for (const emusim::TracePacket& p : encoder.packets()) {
        ASSERT_FALSE(p.type == 7 && p.addrNibbles == 8) << "no full branch address but the dummy packet's";
    }
    const auto img = encoder.Store(kFillBlocks);
    Load(img);
    size_t startPacket = 0;
    const std::vector<emusim::TraceRecord> expected = encoder.Expected(0, &startPacket);
    ASSERT_GT(startPacket, emusim::FirstGenTraceEncoder::kDummyPackets) << "packets without address follow the dummy";
    ExpectAllRecords(encoder, 0, info);

    // From a later block: the first cycles that begin in block 3, ending
    // where the record is whole (a return takes the stamp of the branch after it).
    constexpr uint32_t kLaterBlock = 3;
    uint32_t start = 0;
    while (encoder.headers()[startPacket + start] / emusim::FirstGenTraceEncoder::kEntriesPerBlock < kLaterBlock) {
        ++start;
    }
    start += 5;
    uint32_t end = start + 60;
    while (expected[end].type == 8) {
        ++end;
    }
    ASSERT_LT(end, expected.size());
    ExpectRecords(expected, start, end, info);
}

// A wrapped trace whose type-7 packets carry stamps that the word does not
// search for (bit 22 clear, nor bit 18 for data addresses), with full values
// rare: a range in the middle finds its bases blocks earlier and keeps the
// stamps and data addresses the decoding reached, and the first cycles,
// whose full values were overwritten, take nothing from the newest blocks.
TEST_F(DurraTraceExports, AWrappedTraceWithUnsearchedStampsReadsAsRecorded)
{
    const uint32_t info = emusim::FirstGenTraceEncoder::kTraceInfo & ~(1u << 22);
    emusim::FirstGenTraceEncoder encoder(kWidth, 5, emusim::TraceStamps::kBranchOnly);
    encoder.Generate(150000, 400);
    emusim::FirstGenTraceEncoder::Image img;
    QMXORV_RCY_DATA rcy{};
    std::vector<emusim::TraceRecord> expected;
    ASSERT_NO_FATAL_FAILURE(CountWrapped(encoder, info, &img, &rcy, &expected));
    for (uint32_t start : {0u, rcy.last / 3, rcy.last / 2, rcy.last - 100}) {
        SCOPED_TRACE(start);
        // A return takes the stamp of the branch after it: the range ends where the record is whole.
        uint32_t end = start + 60;
        while (expected[end].type == 8) {
            ++end;
        }
        ExpectRecords(expected, start, end, info);
    }
}

// A wrapped trace that holds full data addresses but no full branch
// address: a range in the newest block walks back through every block to
// the oldest without finding all its bases, and still takes the data
// addresses and stamps the blocks on the way gave, as do the cycles in the
// buffer after it.
TEST_F(DurraTraceExports, TheNewestCyclesOfAWrappedTraceTakeTheBasesOfEveryBlockBack)
{
    const uint32_t info = emusim::FirstGenTraceEncoder::kTraceInfo | (1u << 18);
    emusim::FirstGenTraceEncoder encoder(kWidth, 5);
    encoder.Generate(150000, 0);
    emusim::FirstGenTraceEncoder::Image img;
    QMXORV_RCY_DATA rcy{};
    std::vector<emusim::TraceRecord> expected;
    size_t startPacket = 0;
    ASSERT_NO_FATAL_FAILURE(CountWrapped(encoder, info, &img, &rcy, &expected, &startPacket));
    // The first cycles that begin in the newest block and in the buffer.
    auto firstCycleFrom = [&](uint32_t entry) {
        uint32_t cycle = 0;
        while (encoder.headers()[startPacket + cycle] < entry) {
            ++cycle;
        }
        return cycle;
    };
    const uint32_t newest = firstCycleFrom(img.memoryEntries - emusim::FirstGenTraceEncoder::kEntriesPerBlock);
    const uint32_t buffer = firstCycleFrom(img.memoryEntries);
    ASSERT_LT(newest, buffer);
    ASSERT_LT(buffer, rcy.last);
    for (const uint32_t start : {newest, buffer}) {
        SCOPED_TRACE(start);
        ExpectRecords(expected, start, rcy.last, info);
    }
}

// A restart clears trace memory and records anew: what follows holds no
// dummy packet, and the count no longer expects one.
TEST_F(DurraTraceExports, ARestartForgetsTheDummyPacket)
{
    SetMode(0);
    RunWithTracePrepared();
    ASSERT_EQ(x.SetTRSTP(0), 0u);
    emusim::FirstGenTraceEncoder encoder(kWidth, 3);
    encoder.Generate(3000);
    Load(encoder.Store(kFillBlocks));
    ExpectAllRecords(encoder, 0);
}

// A failed count read is the emulator's failure, never an empty trace.
TEST_F(DurraTraceExports, AFailedCountIsReportedWithItsCode)
{
    SetMode(0);
    emusim::FirstGenTraceEncoder encoder(kWidth, 3);
    encoder.Generate(3000);
    Load(encoder.Store(kFillBlocks));
    trace.fpga.countReads = emusim::FpgaSim::kNever;
    QMXORV_RCY_DATA rcy{};
    EXPECT_EQ(x.GetRCY(&rcy), 0x7F000000u);
}

// A failed block read of the read-out is returned with its code and leaves
// the caller's records as they were.
TEST_F(DurraTraceExports, AFailedReadLeavesTheCallersRecords)
{
    constexpr uint16_t kGetBlocks = 0x2870;
    SetMode(0);
    emusim::FirstGenTraceEncoder encoder(kWidth, 3);
    encoder.Generate(3000);
    Load(encoder.Store(kFillBlocks));
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(x.GetRCY(&rcy), 0u);
    ASSERT_GT(rcy.last, 20u);
    sim.faults[kGetBlocks].status = 0x8000;
    std::vector<QMXORV_RD_DATA> rd(11);
    std::memset(rd.data(), 0xAB, rd.size() * sizeof(QMXORV_RD_DATA));
    uint32_t info = 0;
    EXPECT_NE(x.GetRD(10, 20, &info, rd.data()), 0u);
    EXPECT_FALSE(sim.Sent(kGetBlocks).empty());
    const auto* bytes = reinterpret_cast<const uint8_t*>(rd.data());
    EXPECT_TRUE(std::all_of(bytes, bytes + rd.size() * sizeof(QMXORV_RD_DATA), [](uint8_t b) { return b == 0xAB; }));
}

}  // namespace
