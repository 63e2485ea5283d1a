#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debug/TraceRecords.h"
#include "emulib/exports/e2e/RunFixture.h"
#include "link/ComCtrl.h"
#include "link/CpuMem.h"
#include "link/MonpDownload.h"
#include "link/ProtCommon.h"
#include "sim/emu/DurraTraceSim.h"
#include "sim/emu/FirstGenSim.h"
#include "sim/emu/FirstGenTraceEncoder.h"

// A receive that fails inside a reply leaves the rest of the reply in the
// emulator's pipe. Memory of the halfword 0x0828 makes that rest hold the
// very pair the session start's first exchange scans for: the next session
// start brings the link back in step, or fails; it never reports success
// with stale bytes left, and the memory reads right afterwards.
namespace {

using emusim::Callback;

constexpr uint32_t kBytes = 0x1000;
constexpr uint16_t kMemoryRead = 0x2850;
constexpr uint16_t kTraceBlockRead = 0x2870;
// The read's reply: echo, status and reserved word, the data, the end code.
constexpr int kReplyBytes = 6 + int(kBytes) + 2;
constexpr size_t kFrame = size_t(kReplyBytes) - kBytes;
// The Windows build receives through bulk transfers; at one byte a transfer
// its receives fail where the byte receives of the others do.
constexpr Callback kReceive = qmx::kWindowsBuild ? Callback::ReceiveBulk : Callback::Receive;

class LinkRecoveryTest : public RunSession {
protected:
    void SetUp() override
    {
        RunSession::SetUp();
        if constexpr (qmx::kWindowsBuild) {
            sim.bulkTransfer = 1;
        }
        for (uint32_t i = 0; i < kBytes; ++i) {
            sim.target[kRam + i] = i % 2 == 0 ? 0x28 : 0x08;
        }
    }
    uint32_t Dump(std::vector<uint8_t>& out)
    {
        out.assign(kBytes, 0);
        return host.DUMP(kRam, kRam + kBytes - 1, 0, out.data());
    }
    // Makes the next read of the memory fail at the receive of byte
    // `offset` of its read command's reply, the last thing such a read
    // receives (the first read also asks what later ones know).
    void FailAtReplyOffset(int offset)
    {
        std::vector<uint8_t> out;
        EXPECT_EQ(Dump(out), 0u);
        const int before = sim.calls[kReceive];
        EXPECT_EQ(Dump(out), 0u);
        const int perRead = sim.calls[kReceive] - before;
        sim.failAt[kReceive] = sim.calls[kReceive] + perRead - kReplyBytes + offset + 1;
    }
    // A session start; when it succeeds, the target described and connected
    // again, and nothing of an earlier reply left in the pipe.
    uint32_t Restart()
    {
        const uint32_t r = host.Init(sim);
        if (r == 0) {
            EXPECT_EQ(sim.Pending(), 0u) << "a start in step";
            const RamOnlyRecords records = RamOnlyTarget(kRam);
            const uint32_t infoSize = kFirstVersionLibrary ? mcu::kFirstVersionInfoSize : mcu::kInfoSize;
            EXPECT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), infoSize, records.info.data()), 0u);
            EXPECT_EQ(host.HPON(255), 0u);
            EXPECT_EQ(host.Connect(), 0u);
        }
        return r;
    }
    void ExpectTheMemoryReadsRight()
    {
        std::vector<uint8_t> out;
        ASSERT_EQ(Dump(out), 0u);
        for (uint32_t i = 0; i < kBytes; ++i) {
            ASSERT_EQ(out[i], i % 2 == 0 ? 0x28 : 0x08) << i;
        }
        EXPECT_EQ(sim.Pending(), 0u);
    }
};

TEST_F(LinkRecoveryTest, OneFailedReceiveInAReplyAndTheNextStartIsInStep)
{
    // In the data, with most of the reply left; in the data's last bytes,
    // with the pair and an end code of 0 left, which a scan takes for an
    // echo and a good status.
    for (const int offset : {99, 4100}) {
        SCOPED_TRACE(offset);
        FailAtReplyOffset(offset);
        std::vector<uint8_t> out;
        ASSERT_EQ(Dump(out), 0x7F000000u);
        ASSERT_EQ(sim.Pending(), size_t(kReplyBytes - offset));
        ASSERT_EQ(Restart(), 0u);
        ExpectTheMemoryReadsRight();
    }
}

TEST_F(LinkRecoveryTest, ATransportFailingEverySeventhReceiveAndThenGood)
{
    sim.failEvery[kReceive] = 7;
    std::vector<uint8_t> out;
    for (int round = 0; round < 20; ++round) {
        Restart();
        Dump(out);
    }
    sim.failEvery.clear();
    ASSERT_EQ(Restart(), 0u);
    ExpectTheMemoryReadsRight();
}

// What is left of the reply is drained, then up to the resynchronising
// scan's bound of bytes past it; a pipe that still holds more fails the
// start with the speed query's code and keeps the link latched, and the next
// start drains on.
TEST_F(LinkRecoveryTest, AStartDrainsUpToTheScansBound)
{
    FailAtReplyOffset(kReplyBytes - 1);
    std::vector<uint8_t> out;
    ASSERT_EQ(Dump(out), 0x7F000000u);
    sim.Queue(std::vector<uint8_t>(kResyncScanLimit + 2, 0x28));
    EXPECT_EQ(host.Init(sim), 0x7F000006u);
    EXPECT_EQ(sim.Pending(), 1u);
    QMXDurra_EINF_DATA info{};
    EXPECT_EQ(host.GetEINF(&info), 0x7F000000u) << "latched";
    ASSERT_EQ(Restart(), 0u);
    ExpectTheMemoryReadsRight();
}

// A start that fails in communication stays latched: what follows it fails
// at once, and the next start drains the pipe first. One that fails
// otherwise leaves the link open.
TEST_F(LinkRecoveryTest, AStartThatFailsInCommunicationStaysLatched)
{
    struct Case {
        const char* what;
        uint16_t word;
        emusim::Fault fault;
        uint32_t code;
        bool latched;
    };
    const Case cases[] = {
        {"speed query, unknown status", 0x2808, {.status = 0x9999}, 0x7F000006, true},
        {"transfer size, wrong echo", 0x2806, {.echo = 0x2807}, 0x7F000007, true},
        {"transfer size, unknown status", 0x2806, {.status = 0x9999}, 0x7F000003, true},
        {"information, unknown status", 0x2800, {.status = 0x9999}, 0x7F000003, true},
        {"speed query, a state error", 0x2808, {.status = 0x0300}, 0x02000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.faults[c.word] = c.fault;
        EXPECT_EQ(host.Init(sim), c.code);
        sim.faults.clear();
        sim.log.clear();
        QMXDurra_EINF_DATA info{};
        if (c.latched) {
            EXPECT_EQ(host.GetEINF(&info), 0x7F000000u);
        } else {
            host.GetEINF(&info);
        }
        EXPECT_EQ(sim.log.empty(), c.latched);
        ASSERT_EQ(Restart(), 0u);
        ExpectTheMemoryReadsRight();
    }
}

// A start whose own drain meets a failing receive fails in communication,
// what the broken reply still owes left owed, or, where the receive that
// failed was one of the drain's larger pieces, takes that piece's bytes one
// by one and is in step: the start after it is in step either way.
TEST_F(LinkRecoveryTest, AStartWhoseDrainBreaksTooLeavesTheNextOneInStep)
{
    // How many bytes the drain drops before its receive fails.
    for (const size_t dropped : {1, 2, 3, 1000, 3989}) {
        SCOPED_TRACE(dropped);
        FailAtReplyOffset(99);
        std::vector<uint8_t> out;
        ASSERT_EQ(Dump(out), 0x7F000000u);
        sim.FailReceiveAfter(dropped);
        const uint32_t r = host.Init(sim);
        EXPECT_TRUE(r == 0 || CheckComError(r) == 1) << std::hex << r;
        ASSERT_EQ(Restart(), 0u);
        ExpectTheMemoryReadsRight();
    }
}

// A reply the emulator sends twice leaves a whole stale copy behind a read
// that succeeded, here still with the host (the Windows build's bulk
// transfers bring one byte each). The host's polling says it waits: the
// start drops it before its first command and is in step.
TEST_F(LinkRecoveryTest, AReplySentTwiceBeforeAStartIsDroppedByIt)
{
    for (const uint32_t bytes : {kBytes, 0x100u}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> out(bytes);
        ASSERT_EQ(host.DUMP(kRam, kRam + bytes - 1, 0, out.data()), 0u);
        sim.log.clear();
        ASSERT_EQ(host.DUMP(kRam, kRam + bytes - 1, 0, out.data()), 0u);
        // The read of the memory itself is the last command of a read (the
        // first read also asks what later ones know).
        sim.answerTwice = emusim::EmuSim::Doubled{kMemoryRead, int(sim.Sent(kMemoryRead).size())};
        sim.log.clear();
        std::fill(out.begin(), out.end(), 0);
        ASSERT_EQ(host.DUMP(kRam, kRam + bytes - 1, 0, out.data()), 0u);
        for (uint32_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(out[i], i % 2 == 0 ? 0x28 : 0x08) << i;
        }
        ASSERT_EQ(sim.Pending(), kFrame + bytes) << "one copy of the read's reply";
        ASSERT_EQ(Restart(), 0u);
        ExpectTheMemoryReadsRight();
    }
}

// The largest replies the library asks for, emulator-memory reads of the
// firmware download's read-back piece and of the largest piece, broken at
// their first byte, are drained whole by the next start.
TEST_F(LinkRecoveryTest, TheLargestRepliesBrokenAtTheirStartAreDrainedWhole)
{
    for (const uint32_t units : {kMonpVerifyPiece / 4, kCpuPieceUnits}) {
        SCOPED_TRACE(units);
        std::vector<uint8_t> back(size_t(units) * 4);
        ASSERT_EQ(host.CPUR(0, kEAccessLong, 1, back.data()), 0u);
        sim.failAt[kReceive] = sim.calls[kReceive] + 1;
        EXPECT_EQ(host.CPUR(0, kEAccessLong, units, back.data()), 0x7F000000u);
        ASSERT_EQ(sim.Pending(), kFrame + back.size());
        ASSERT_EQ(Restart(), 0u);
        ExpectTheMemoryReadsRight();
    }
}

// A CPU fill with verify reads its whole range back in one reply: on a
// target whose RAM, reached through the CPU, spans the address space, a
// range of the largest fill command.
constexpr uint32_t kCpuFillBytes = 0xFFFFF8;
// Its reply: echo, status and reserved word, the data, the end code.
constexpr size_t kReadBackReply = kReadReplyFrame + kCpuFillBytes;

class LargeReplyTest : public LinkRecoveryTest {
protected:
    void SetUp() override
    {
        LinkRecoveryTest::SetUp();
        // Whole bulk transfers: the receives fail where the emulator's
        // stream says, whatever a transfer holds.
        sim.bulkTransfer.reset();
        host.BindExport(getRD2, "QMXCmd_GetRD2_SPL");
        const int before = sim.calls[kReceive];
        ASSERT_EQ(Restart(), 0u);
        startReceives = sim.calls[kReceive] - before;
    }
    // A CPU fill of `bytes` bytes from 0 with its read-back, on a memory that
    // takes the fill by its pattern.
    uint32_t CpuFillWithVerify(uint32_t bytes)
    {
        const RamOnlyRecords records = WholeSpaceRamTarget(1);
        EXPECT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(),
                              kFirstVersionLibrary ? mcu::kFirstVersionInfoSize : mcu::kInfoSize,
                              records.info.data()),
                  0u);
        sim.fillsByPattern = true;
        const uint8_t pattern = 0x5A;
        QMX_VERIFYERR_DATA verify{};
        const uint32_t r = host.FILL(0, bytes - 1, 1, 0, 1, &pattern, &verify);
        sim.fillsByPattern = false;
        return r;
    }
    // The read-back of a CPU fill of `bytes` bytes, broken where the host
    // would take byte `offset` of its reply: the fill fails, the rest of the
    // reply waits.
    void BreakReadBack(uint32_t bytes, size_t offset)
    {
        sim.receiveFailsIn = emusim::EmuSim::BrokenAnswer{kMemoryRead, kReadReplyFrame + bytes, offset};
        ASSERT_EQ(CpuFillWithVerify(bytes), 0x7F000000u);
        ASSERT_EQ(sim.Pending(), kReadReplyFrame + bytes - offset);
    }
    // A trace block read of `blocks` blocks, broken where the host would
    // take byte `offset` of its reply.
    uint32_t BrokenTraceRead(uint32_t blocks, size_t offset)
    {
        sim.receiveFailsIn = emusim::EmuSim::BrokenAnswer{kTraceBlockRead, TraceReply(blocks), offset};
        return getRD2(0, blocks - 1, slots.get());
    }
    static size_t TraceReply(uint32_t blocks) { return 6 + size_t(blocks) * 2048; }
    // Makes the host's receive fail once a start (with the connection
    // after it) has made more receives than one in step and a drain of
    // `bytes` take: one per piece of the size the drain reads in (the
    // transfer size a start begins with; in the Windows build the receive
    // buffer) and a few where the pipe may have come empty.
    void AllowTheReceivesOfADrainOf(size_t bytes)
    {
        constexpr size_t kPiece = qmx::kWindowsBuild ? kReceiveBufferSize : 8192;
        sim.failAt[kReceive] = sim.calls[kReceive] + startReceives + int(bytes / kPiece) + 4 + 1;
    }
    int startReceives = 0;

    uint32_t (*getRD2)(uint32_t, uint32_t, uint16_t*){};
    // Room for a read of the whole trace memory, 65,536 blocks of 4,096
    // slots; a broken read writes none of it, so it is never touched.
    static constexpr uint32_t kTraceMemoryBlocks = 65536;
    std::unique_ptr<uint16_t[]> slots{new uint16_t[size_t(kTraceMemoryBlocks) * 4096]};
};

#ifndef _WIN32
// How much the process's peak resident memory grows while `run` runs, in
// MiB: the peak is reset to the present size first.
double PeakGrowthMiB(const std::function<void()>& run)
{
    auto status = [](const char* key) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(key, 0) == 0) {
                return std::stod(line.substr(std::strlen(key))) / 1024;
            }
        }
        return 0.0;
    };
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status("VmRSS:");
    run();
    return status("VmHWM:") - before;
}
#endif

// The library's largest requests, each broken while the emulator sends its
// reply whole: a CPU fill's read-back of 0xFFFFF8 bytes at its first byte,
// trace block reads of 2 MiB and of the whole 128 MiB trace memory at their
// 100th. The export fails; the next start drains what the reply still owes,
// far past the bound for bytes nobody asked for, in receives of whole
// pieces and in a receive buffer's memory, and is in step.
TEST_F(LargeReplyTest, TheLargestRequestsBrokenAreDrainedByTheNextStart)
{
    struct Case {
        const char* what;
        size_t reply;
        size_t offset;
        std::function<uint32_t()> request;
    };
    const Case cases[] = {
        {"a CPU fill's read-back", kReadBackReply, 0,
         [&] {
             sim.receiveFailsIn = emusim::EmuSim::BrokenAnswer{kMemoryRead, kReadBackReply, 0};
             return CpuFillWithVerify(kCpuFillBytes);
         }},
        {"a trace block read of 2 MiB", TraceReply(1024), 100, [&] { return BrokenTraceRead(1024, 100); }},
        {"a trace block read of the whole trace memory", TraceReply(kTraceMemoryBlocks), 100,
         [&] { return BrokenTraceRead(kTraceMemoryBlocks, 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request(), 0x7F000000u);
        ASSERT_EQ(sim.Pending(), c.reply - c.offset);
        AllowTheReceivesOfADrainOf(c.reply - c.offset);
#ifdef _WIN32
        ASSERT_EQ(Restart(), 0u);
#else
        uint32_t r = 1;
        EXPECT_LT(PeakGrowthMiB([&] { r = Restart(); }), 16.0);
        ASSERT_EQ(r, 0u);
#endif
        sim.failAt.clear();
        ExpectTheMemoryReadsRight();
    }
}

// What the broken reply still owes is drained whatever becomes of it: sent
// whole, or dropped by the emulator (reset), wholly or after a part, or
// broken by a receive of the drain as well. The link is back at the first
// start, or at the second when the first saw the rest begin and stop.
TEST_F(LargeReplyTest, WhatABrokenReplyOwesIsDrainedWhateverBecomesOfIt)
{
    constexpr uint32_t kBytes = 0x100000;
    constexpr size_t kBrokenAt = 1000;
    struct Case {
        const char* what;
        std::function<void()> then;
        bool firstStartInStep;
    };
    const Case cases[] = {
        {"sent whole", [] {}, true},
        {"dropped", [&] { sim.Discard(); }, true},
        {"dropped after 5000 more bytes",
         [&] {
             sim.Discard();
             sim.Queue(std::vector<uint8_t>(5000, 0x28));
         },
         false},
        {"a receive of the drain fails after 300,000 bytes", [&] { sim.FailReceiveAfter(300000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BreakReadBack(kBytes, kBrokenAt);
        c.then();
        if (!c.firstStartInStep) {
            EXPECT_EQ(host.Init(sim), 0x7F000006u);
            QMXDurra_EINF_DATA info{};
            EXPECT_EQ(host.GetEINF(&info), 0x7F000000u) << "latched";
        }
        ASSERT_EQ(Restart(), 0u);
        ExpectTheMemoryReadsRight();
    }
}

// An emulator that sends without end after a broken large read still ends
// every start: the first after what the read owes and the bound past it, the
// next after the bound, each in receives of whole pieces; each fails and
// stays latched. Once the stream stops, the next start is in step.
TEST_F(LargeReplyTest, AnEndlessStreamEndsEachStartAfterWhatIsOwedAndTheBound)
{
    struct Case {
        const char* what;
        size_t owed;
        std::function<void()> breakIt;
    };
    const Case cases[] = {
        {"a trace block read of 2 MiB", TraceReply(1024) - 100,
         [&] { ASSERT_EQ(BrokenTraceRead(1024, 100), 0x7F000000u); }},
        {"a CPU fill's read-back of 16 MiB", kReadBackReply, [&] { BreakReadBack(kCpuFillBytes, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        sim.noise = 0x28;
        for (const size_t owed : {c.owed, size_t(0)}) {
            SCOPED_TRACE(owed);
            const size_t before = sim.Taken();
            AllowTheReceivesOfADrainOf(owed + kResyncScanLimit);
            EXPECT_EQ(host.Init(sim), 0x7F000006u);
            EXPECT_EQ(sim.Taken() - before, owed + kResyncScanLimit + 1) << "a start that ran to its bound";
            sim.failAt.clear();
            QMXDurra_EINF_DATA info{};
            EXPECT_EQ(host.GetEINF(&info), 0x7F000000u) << "latched";
        }
        sim.noise.reset();
        ASSERT_EQ(Restart(), 0u);
        ExpectTheMemoryReadsRight();
    }
}

// The first version's trace read-out from a Durra's trace memory of 1 MiB
// asks for the blocks of the cycles it decodes in one read: broken at its
// 100th byte, it fails, and the next start is in step.
class TraceReadOutTest : public LargeReplyTest {
protected:
    void SetUp() override
    {
        if (!kFirstVersionLibrary) {
            GTEST_SKIP() << "the first version's trace read-out";
        }
        older.Become(sim, 2);
        LargeReplyTest::SetUp();
        trace.Install(sim);
        const RamOnlyRecords records = ClassThreeTraceTarget(kRam);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kFirstVersionInfoSize, records.info.data()),
                  0u);
        host.BindExport(setRM, "QMXORVCmd_SetRM");
        host.BindExport(getRCY, "QMXORVCmd_GetRCY");
        host.BindExport(getRD, "QMXORVCmd_GetRD");
    }

    emusim::FirstGenSim older;
    emusim::DurraTraceSim trace;
    decltype(&QMXORVCmd_SetRM) setRM{};
    decltype(&QMXORVCmd_GetRCY) getRCY{};
    decltype(&QMXORVCmd_GetRD) getRD{};
};

TEST_F(TraceReadOutTest, AReadOutBrokenIsDrainedByTheNextStart)
{
    // Fill mode, the encoder's data width and kinds, size code 7: 512 blocks.
    constexpr uint32_t kWidth = 0x2000, kBlocks = 511;
    const QMXORV_RM_DATA rm{
        {0, kWidth, emusim::FirstGenTraceEncoder::kTraceInfo, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 7}};
    ASSERT_EQ(setRM(&rm), 0u);
    emusim::FirstGenTraceEncoder encoder(kWidth, 3);
    encoder.Generate(30000);
    trace.Load(sim, encoder.Store(kBlocks));
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(getRCY(&rcy), 0u);
    std::vector<QMXORV_RD_DATA> rd(size_t(rcy.last) + 1);
    uint32_t info = 0;
    sim.log.clear();
    sim.receiveFailsIn = emusim::EmuSim::BrokenAnswer{kTraceBlockRead, kResyncScanLimit, 100};
    EXPECT_EQ(getRD(0, rcy.last, &info, rd.data()), 0x7F000000u);
    const std::vector<const emusim::Logged*> reads = sim.Sent(kTraceBlockRead);
    ASSERT_EQ(reads.size(), 1u);
    const std::vector<uint8_t>& p = reads[0]->params;
    const uint32_t blocks = (uint32_t(p[6]) << 24 | p[7] << 16 | p[8] << 8 | p[9]) -
                            (uint32_t(p[2]) << 24 | p[3] << 16 | p[4] << 8 | p[5]) + 1;
    EXPECT_GT(size_t(blocks) * 2048, kResyncScanLimit) << "a read larger than the bound";
    ASSERT_EQ(sim.Pending(), 6 + size_t(blocks) * 2048 - 100);
    ASSERT_EQ(Restart(), 0u);
    ExpectTheMemoryReadsRight();
}

}  // namespace
