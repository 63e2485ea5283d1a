/*
 * Runs the trace decoder and the cycle counter against a simulated emulator. The encoder generates
 * packets and stores them as a memory image, a port serves that image, and the results of
 * outputTrcData and getTraceCycle are compared with the encoder's own records and header
 * positions. Further tests build small traces by hand for the edges: cycles only in the buffer, a
 * wrapped memory, a dummy packet at the stop, a failing read. Decoder state carries known
 * addresses from call to call, so each run starts with a fresh DecoderState.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firstgen/trace/TrcCycleIndex.h"
#include "sim/emu/FirstGenTraceEncoder.h"
#include "sim/emu/FirstGenTracePort.h"

using namespace fgtrc;
using emusim::FirstGenTraceEncoder;
using emusim::FirstGenTracePort;
using emusim::TracePacket;
using emusim::TraceRecord;

namespace {

// The trace info must be the encoder's own, since it tells the decoder which parts a packet
// carries. The width has to match the one given to the encoder, because it selects the entry
// kinds.
DecodeSetup SetupFor(uint32_t width)
{
    DecodeSetup s;
    s.traceInfo = FirstGenTraceEncoder::kTraceInfo;
    s.widthField = width;
    return s;
}

// Converts a decoded record to the encoder's record type, so that whole records can be compared
// with one assertion.
TraceRecord Of(const QMXORV_RD_DATA& rd)
{
    TraceRecord r;
    for (int k = 0; k < 8; ++k)
        r.w[k] = rd.word[k];
    r.type = rd.type;
    return r;
}

// One generated run. The seed fixes the packets, and wrapped states what packets and blocks must
// lead to, so a changed size that no longer wraps fails early.
struct RunCase {
    std::string name;
    uint32_t packets, blocks, width;
    bool wrapped;
    uint32_t seed;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class FirstGenTraceMemory : public ::testing::TestWithParam<RunCase> {};

// What the encoder put into trace memory decodes back to its own records,
// and the count and index agree with where its packets begin.
TEST_P(FirstGenTraceMemory, DecodesToTheEncodersRecordsAndIndexesEveryCycle)
{
    const RunCase& c = GetParam();
    FirstGenTraceEncoder enc(c.width, c.seed);
    enc.Generate(c.packets);
    const FirstGenTraceEncoder::Image img = enc.Store(c.blocks);
    const uint32_t blockEnd = c.blocks - 1;
    ASSERT_EQ(img.full, c.wrapped);
    if (c.wrapped) {
        // With w strictly between block 0 and the last block, the oldest data starts in the middle
        // of memory, and both the reading order and the block index have to go round the end.
        ASSERT_TRUE(img.w >= 1 && img.w < blockEnd) << "the case must leave a wrapped memory mid-way";
    }
    size_t start = 0;
    // The expected list begins at the first packet that still yields a record after firstEntry.
    // Its packet number is returned in start, and cycle numbers are counted from there.
    const std::vector<TraceRecord> expected = enc.Expected(img.firstEntry, &start);
    ASSERT_GT(expected.size(), 100u);

    FirstGenTracePort port(img);
    const DecodeSetup setup = SetupFor(c.width);
    const std::vector<uint16_t> slots = port.RecordedSlots(c.wrapped);
    DecoderState st;
    // The limit passed below is the highest record number allowed, so expected.size() leaves room
    // for one record too many. The spare element lets such a record be stored and then caught by
    // the count.
    std::vector<QMXORV_RD_DATA> records(expected.size() + 1);
    const OutputResult res = outputTrcData(st, setup, slots.data(), 0, uint32_t(slots.size()),
                                           uint32_t(expected.size()), records.data());
    ASSERT_EQ(res.records, expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(Of(records[k]), expected[k]) << "record " << k << " of packet type " << int(expected[k].type);

    TraceGeometry geo;
    geo.blockEnd = blockEnd;
    CycleIndex ix;
    // Counting needs its own state: the one used for decoding already knows addresses, and the
    // packets before the first full address would then count as cycles.
    DecoderState cst;
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(getTraceCycle(port, geo, setup, cst, ix, &rcy), 0u);
    EXPECT_EQ(rcy.first, 0u);
    EXPECT_EQ(rcy.last, expected.size() - 1);
    EXPECT_EQ(ix.memOvr, c.wrapped);
    EXPECT_TRUE(ix.setRcy);

    // Cycle numbers of the packets that begin in each block.
    std::vector<CycleRange> want(c.blocks);
    uint32_t inMemory = 0;
    for (size_t i = start; i < enc.packets().size(); ++i) {
        // A header's entry number gives its block. With 1024 entries per block and 4 blocks,
        // header 5000 lies in 5000 / 1024 = 4, which wraps to block 0.
        const uint32_t h = enc.headers()[i], cycle = uint32_t(i - start);
        // Headers from memoryEntries on are still in the trace buffer, so they belong to no memory
        // block and are left out of trcCmdCnt.
        if (h >= img.memoryEntries)
            continue;
        CycleRange& r = want[(h / FirstGenTraceEncoder::kEntriesPerBlock) % c.blocks];
        r.first = std::min(r.first, cycle);
        // kNone is the largest 32-bit value, so std::max would never replace it; the first cycle
        // has to be set directly. std::min above needs no such case.
        r.last = r.last == kNone ? cycle : std::max(r.last, cycle);
        ++inMemory;
    }
    const uint32_t startBlock = (enc.headers()[start] / FirstGenTraceEncoder::kEntriesPerBlock) % c.blocks;
    EXPECT_EQ(ix.startBlock, startBlock);
    EXPECT_EQ(ix.trcCmdCnt, inMemory);
    for (uint32_t b = 0; b < c.blocks; ++b) {
        // A block in which no counted packet begins has no expected range, so its index entry is
        // not compared.
        if (want[b].first == kNone)
            continue;
        EXPECT_EQ(ix.index[b].first, want[b].first) << "block " << b;
        EXPECT_EQ(ix.index[b].last, want[b].last) << "block " << b;
    }
    // The entry after the last memory block stands for the trace buffer, which holds the newest
    // cycles and so ends at the overall last one.
    EXPECT_EQ(ix.index[blockEnd + 1].last, rcy.last);
}

// The third run uses width 0, so the wrapped case is also covered with the narrow entry kinds. The
// names become part of the test names, where gtest does not accept spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Runs, FirstGenTraceMemory,
                         ::testing::Values(RunCase{"WithoutWrap", 620, 8, 0x2000, false, 1},
                                           RunCase{"Wrapped", 2800, 4, 0x2000, true, 2},
                                           RunCase{"WrappedNarrowKinds", 2600, 4, 0, true, 3}),
                         [](const auto& info) { return info.param.name; });

// A small run of n packets that the FPGA has not yet written to memory.
FirstGenTraceEncoder SmallRun(uint32_t packets)
{
    FirstGenTraceEncoder enc(0x2000, 7);
    enc.Generate(packets);
    return enc;
}

TEST(FirstGenTraceCycleCount, BufferOnlyTraceMovesToBlockZeroFirst)
{
    FirstGenTraceEncoder enc = SmallRun(40);
    const auto img = enc.Store(8);
    // Forty packets do not fill a block: nothing has reached memory (w is 0) while the buffer has
    // entries (x is above 0). That is the state in which the counter must ask for a move to
    // memory.
    ASSERT_EQ(img.w, 0u);
    ASSERT_GT(img.x, 0u);
    FirstGenTracePort port(img);
    TraceGeometry geo;
    geo.blockEnd = 7;
    CycleIndex ix;
    DecoderState st;
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), 0u);
    EXPECT_EQ(port.buf2memCalls, 1u);
    EXPECT_EQ(rcy.last, enc.Expected().size() - 1);
    // After the move the trace is read as block 0, so that one index entry spans every cycle.
    EXPECT_EQ(ix.startBlock, 0u);
    EXPECT_EQ(ix.index[0].first, 0u);
    EXPECT_EQ(ix.index[0].last, rcy.last);
}

TEST(FirstGenTraceCycleCount, DummyPacketAtTheStopReportsOneCycleFewer)
{
    FirstGenTraceEncoder enc(0x2000, 1);
    enc.Generate(600);
    const auto img = enc.Store(8);
    // Number of the last cycle when nothing is taken off, one less than the record count because
    // cycles start at 0.
    const uint32_t expected = uint32_t(enc.Expected().size()) - 1;
    // Dummy writes are enabled in both rounds, but just the round that finds the trace running
    // loses a cycle. A trace already stopped must keep its full count.
    for (bool running : {false, true}) {
        FirstGenTracePort port(img);
        port.dummyWrites = true;
        port.status.running = running;
        TraceGeometry geo;
        geo.blockEnd = 7;
        CycleIndex ix;
        DecoderState st;
        QMXORV_RCY_DATA rcy{};
        ASSERT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), 0u);
        EXPECT_EQ(rcy.last, running ? expected - 1 : expected) << running;
    }
}

TEST(FirstGenTraceCycleCount, NoHeaderAndNoBlockCyclesIsNoCycle)
{
    FirstGenTraceEncoder enc(0x2000, 1);
    enc.Idle(40);
    FirstGenTracePort port(enc.Store(8));
    TraceGeometry geo;
    geo.blockEnd = 7;
    CycleIndex ix;
    DecoderState st;
    // Preset to a plausible range, so the checks below prove that the counter overwrote both
    // fields. An empty trace is first 0 with last kNone.
    QMXORV_RCY_DATA rcy{1, 1};
    ASSERT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), 0u);
    EXPECT_EQ(rcy.first, 0u);
    EXPECT_EQ(rcy.last, kNone);
    // Without a filled block there is nothing to fetch from memory, so no block read may take
    // place.
    EXPECT_EQ(port.blockReads, 0u);
}

TEST(FirstGenTraceCycleCount, OnlyTheBufferHoldsCycles)
{
    // Memory blocks of packets without addresses; the first full address is in the buffer.
    FirstGenTraceEncoder enc(0x2000, 1);
    TracePacket idle;
    idle.type = 0;
    // Each idle packet is one entry, so 1500 of them fill block 0 with 1024 and leave 476 in the
    // buffer.
    for (int k = 0; k < 1500; ++k)
        enc.Add(idle);
    TracePacket br;
    br.type = 7;
    br.addr = 0x12345678;
    br.addrNibbles = 8;
    for (int k = 0; k < 5; ++k)
        enc.Add(k == 2 ? br : idle);
    const auto img = enc.Store(8);
    ASSERT_EQ(img.w, 1u);
    FirstGenTracePort port(img);
    TraceGeometry geo;
    geo.blockEnd = 7;
    CycleIndex ix;
    DecoderState st;
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), 0u);
    // The branch is cycle 0 and the two idle packets after it are cycles 1 and 2.
    EXPECT_EQ(rcy.last, 2u);
    // Block 8 is blockEnd + 1, the index entry of the buffer.
    EXPECT_EQ(ix.startBlock, 8u);
    EXPECT_EQ(ix.endBlock, 8u);
    EXPECT_TRUE(ix.index[0].empty());
    EXPECT_EQ(ix.index[8].first, 0u);
    EXPECT_EQ(ix.index[8].last, 2u);
    // Skipped packets are counted from the beginning of the start block, here the buffer: 476 idle
    // packets left over plus the 2 before the branch make 478. The 1024 in block 0 are not
    // included.
    EXPECT_EQ(ix.nonCycleCnt, 1500 + 2 - 1024);
    EXPECT_EQ(ix.trcCmdCnt, 0u);
}

// The first cycle is the last packet to begin in block 0: its entry holds
// that one cycle, and the next block's cycles follow on from it.
TEST(FirstGenTraceCycleCount, StartBlockWithOneCycle)
{
    FirstGenTraceEncoder enc(0x2000, 1);
    TracePacket idle;
    idle.type = 0;
    // The 1015 idle packets take entries 0 to 1014. The branch header is entry 1015 and its eight
    // address nibbles take 1016 to 1023, so the packet ends exactly with the block.
    for (int k = 0; k < 1015; ++k)
        enc.Add(idle);
    TracePacket br;
    br.type = 7;
    br.addr = 0x00400000;
    br.addrNibbles = 8;
    enc.Add(br);
    for (int k = 0; k < 1100; ++k)
        enc.Add(idle);
    const auto img = enc.Store(8);
    ASSERT_EQ(img.w, 2u);
    FirstGenTracePort port(img);
    TraceGeometry geo;
    geo.blockEnd = 7;
    CycleIndex ix;
    DecoderState st;
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), 0u);
    EXPECT_EQ(ix.startBlock, 0u);
    EXPECT_EQ(ix.nonCycleCnt, 1015);
    EXPECT_EQ(ix.index[0].first, 0u);
    EXPECT_EQ(ix.index[0].last, 0u);
    EXPECT_EQ(ix.index[1].first, 1u);
    // Block 1 holds 1024 idle packets, cycles 1 to 1024. The remaining 76 of the 1100 are in the
    // buffer and bring the last cycle to 1100.
    EXPECT_EQ(ix.index[1].last, 1024u);
    EXPECT_EQ(rcy.last, 1100u);
}

TEST(FirstGenTraceCycleCount, FailedCountReadIsReportedNotAnEmptyTrace)
{
    FirstGenTraceEncoder enc = SmallRun(1400);
    FirstGenTracePort port(enc.Store(8));
    // The port's error value must come back unchanged, and setRcy must stay false so that the
    // unfinished index is not taken for a result.
    port.failCount = 0x7F000000;
    TraceGeometry geo;
    geo.blockEnd = 7;
    CycleIndex ix;
    DecoderState st;
    QMXORV_RCY_DATA rcy{};
    EXPECT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), 0x7F000000u);
    EXPECT_FALSE(ix.setRcy);
}

TEST(FirstGenTraceCycleCount, GeometryBeyondTheIndexIsRefused)
{
    FirstGenTraceEncoder enc(0x2000, 1);
    FirstGenTracePort port(enc.Store(8));
    TraceGeometry geo;
    // One above the highest block number accepted. The buffer needs an index entry after the last
    // block, so 65535 already uses entry 65536.
    geo.blockEnd = 65536;
    CycleIndex ix;
    DecoderState st;
    QMXORV_RCY_DATA rcy{};
    EXPECT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), kErrTraceArgument);
    geo.blockEnd = 65535;
    EXPECT_EQ(getTraceCycle(port, geo, SetupFor(0x2000), st, ix, &rcy), 0u);
}

TEST(FirstGenTraceCycleCount, WrapDetection)
{
    // The last written block is w - 1, so w = 5 gives 4. When w is 0 it is block 99 if memory has
    // been filled, else 0. The full flag alone does not prove that data was overwritten: with w =
    // 0 memory is just full, and with w = 99 the answer changes between x = 0x3E3 and 0x3E4. With
    // b7 set, both cases count as overwritten.
    const struct {
        bool b7, full;
        uint32_t w, x;
        bool memOvr;
        uint32_t last;
    } cases[] = {
        {false, false, 0, 0, false, 0},     {false, false, 5, 10, false, 4}, {false, true, 0, 0, false, 99},
        {false, true, 5, 10, true, 4},      {false, true, 99, 0x3E3, true, 98}, {false, true, 99, 0x3E4, false, 98},
        {true, false, 0, 0, true, 99},      {true, false, 3, 0, true, 2},
    };
    for (const auto& c : cases) {
        const WrapState ws = TraceWrapState(c.b7, c.full, c.w, c.x, 99);
        EXPECT_EQ(ws.memOvr, c.memOvr) << c.b7 << c.full << " " << c.w << " " << c.x;
        EXPECT_EQ(ws.lastBlock, c.last) << c.b7 << c.full << " " << c.w << " " << c.x;
    }
}

TEST(FirstGenTraceCycleCount, HeaderCounts)
{
    // Five of the six entries are headers; 0x5001 is data. The buffer count is the number of the
    // last one, hence 4, and -1 for no entries.
    const std::vector<uint16_t> slots{0x1000, 0, 0x5001, 0, 0x1006, 0, 0x1009, 0, 0x1000, 0, 0x100C, 0};
    EXPECT_EQ(cntTraceBuffCycle(slots.data(), uint32_t(slots.size())), 4);
    EXPECT_EQ(cntTraceBuffCycle(slots.data(), 0), -1);
    EXPECT_EQ(analysisNonAddrTrcData(slots.data(), uint32_t(slots.size())), 2u);
    // Six slots end before the 0x1009 header, the first with an address. Both packets in the range
    // are then counted, the same 2 as when that header is reached.
    EXPECT_EQ(analysisNonAddrTrcData(slots.data(), 6), 2u);
}

// Headers of a block and the packets before its first cycle. With a dummy
// packet armed, block 0 skips the dummy sequence (up to the first 0xC
// header after the first type-7 one, or two headers when there is none)
// and the packets that carry no address after it; other blocks skip the
// packets before the first branch or data packet.
TEST(FirstGenTraceCycleCount, NonCyclePacketsOfABlock)
{
    const uint16_t D = 0x5001;
    const struct {
        const char* what;
        std::vector<uint16_t> entries;
        uint32_t block;
        bool armed;
        uint32_t headers, nonCycles;
    } cases[] = {
        {"dummy sequence first", {0x1007, D, 0x100C, D, D, 0x1000, 0x1001, 0x1009, D, 0x1006}, 0, true, 6, 4},
        {"a packet before the dummy sequence", {0x1000, 0x1007, D, 0x100C, D, 0x1001, 0x1007, D}, 0, true, 5, 4},
        {"no marker counts two headers", {0x1000, 0x1001, 0x1009, D, 0x1000}, 0, true, 4, 4},
        {"a type-0xC header before any type 7 is no marker", {0x100C, D, 0x1001, 0x1008, D}, 0, true, 3, 2},
        {"later block", {0x1000, 0x1001, 0x1009, D, 0x1000}, 1, true, 4, 2},
        {"not armed: the packets before a known address", {0x1000, 0x1007, D, D, D, D, D, D, D, D, 0x1001, 0x1009}, 0,
         false, 4, 1},
    };
    // In the case without a marker, the expected 4 is the two fixed headers plus the two packets
    // before 0x1009. The case that opens with 0x100C has no packet to add, so it stays at 2.
    DecodeSetup setup = SetupFor(0x2000);
    for (const auto& c : cases) {
        std::vector<uint16_t> slots;
        for (uint16_t e : c.entries) {
            slots.push_back(e);
            slots.push_back(0);
        }
        // Taken before the extra entries are appended, so the headers counted end with the block
        // although the decoder may read on to finish its last packet.
        const auto blockSlots = uint32_t(slots.size());
        // What follows the block: its last packet ends at the next header.
        slots.insert(slots.end(), {D, 0, 0x1007, 0, D, 0});
        DecoderState st;
        const BlockCounts bc = TraceNonCycleOf(st, setup, slots.data(), blockSlots, uint32_t(slots.size()), c.block,
                                               c.armed);
        EXPECT_EQ(bc.headers, c.headers) << c.what;
        EXPECT_EQ(bc.nonCycles, c.nonCycles) << c.what;
    }
}

TEST(FirstGenTraceCycleCount, Geometry)
{
    EXPECT_EQ(getBlockEnd(7, 4), 511u);
    EXPECT_EQ(getBlockEnd(7, 3), 510u);
    EXPECT_EQ(getBlockEnd(1, 5), 32767u);
    EXPECT_EQ(getBlockEnd(0, 9), 65535u);
    EXPECT_EQ(GetRdBufSizeTraceBlock(0x1000, false), 4096u);
    EXPECT_EQ(GetRdBufSizeTraceBlock(0x1000, true), 2048u);
    EXPECT_EQ(GetRdBufSizeTraceBlock(0x2000, false), 2048u);
    // The low part of 0x205 is 5: 40 is eight times that and 20 four times, so the 0x200 must not
    // enter the size.
    EXPECT_EQ(GetRdBufSizeTraceBuffer(0x2000, 0x205), 40u);
    EXPECT_EQ(GetRdBufSizeTraceBuffer(0, 0x205), 20u);
    // 0x08000800 is 65537 x 0x800 and 0x04000400 is 65537 x 0x400: the largest memory of 65536
    // blocks, plus one more block's worth.
    EXPECT_EQ(getTraceCycleNumMax(0x1000), 0x08000800u);
    EXPECT_EQ(getTraceCycleNumMax(0), 0x04000400u);
}

}  // namespace
