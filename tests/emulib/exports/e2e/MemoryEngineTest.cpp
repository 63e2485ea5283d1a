#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/harness/MemWaitTarget.h"

namespace {

using namespace mcu;

// Memory exports against a running and a stopped target: RAM-only records,
// with what a test adds to them.
class MemoryEngineTest : public RunSession {
protected:
    uint32_t Describe(const std::function<void(InfoRecord&)>& add)
    {
        RamOnlyRecords records = RamOnlyTarget(kRam);
        add(records.info);
        return host.SetMCU(kAreaSize, records.area.data(), kInfoSize, records.info.data());
    }
    int32_t Entry(uint32_t address)
    {
        const QMX_PB_DATA t = Table();
        for (uint32_t i = 0; i < t.count; ++i) {
            if (t.address[i] == address) {
                return int32_t(i);
            }
        }
        return -1;
    }
    // The logged memory reads: address, access size and units of their one area.
    struct Read {
        uint32_t address;
        uint8_t size;
        uint32_t units;
        bool operator==(const Read&) const = default;
    };
    std::vector<Read> Reads(uint32_t from) const
    {
        std::vector<Read> reads;
        for (const emusim::Logged* l : sim.Sent(0x2850)) {
            const std::vector<uint8_t>& p = l->params;
            const uint32_t address = uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
            if (address >= from) {
                reads.push_back({address, p[4], uint32_t(p[5]) << 16 | p[6] << 8 | p[7]});
            }
        }
        return reads;
    }
};

// A write or fill over the break instruction that a run with breaks left in
// memory puts user code there: the break point keeps the written byte as its
// user code and goes back to state 2, so that the next run with breaks
// writes its instruction again and the target still stops there. A
// big-endian target holds the code byte of an address at its mirror in the
// 4-byte unit.
TEST_F(MemoryEngineTest, WritesOverABreakInMemoryKeepTheBreakPoint)
{
    struct Case {
        const char* name;
        uint32_t endian;
        uint32_t address;
        std::function<uint32_t(uint32_t)> put;  // writes 0x77 at the address
    };
    const uint8_t seven[4] = {0x00, 0x00, 0x77, 0x00};
    QMX_VERIFYERR_DATA verify{};
    // The long's value 0x00007700 has its 0x77 in bits 8-15: at the second
    // byte of the unit least significant byte first, at the third most
    // significant byte first, where the code of the unit's second byte lies.
    auto longWrite = [&](uint32_t at) { return host.WRITE(at - 1, at + 2, 0, 2, seven, &verify); };
    const Case cases[] = {
        {"byte write", 0, kRam + 0x101, [&](uint32_t at) { return host.WRITE(at, at, 0, 0, seven + 2, &verify); }},
        {"long write", 0, kRam + 0x201, longWrite},
        {"fill", 0, kRam + 0x303, [&](uint32_t at) { return host.FILL(at, at, 0, 0, 1, seven + 2, &verify); }},
        {"long write, big-endian", 1, kRam + 0x401, longWrite},
    };
    ASSERT_EQ(host.SetBM(1), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host.SetPMOD(0, 0, c.endian, nullptr, nullptr), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.bigEndian.clear();
        if (c.endian == 1) {
            sim.bigEndian.emplace_back(kRam, kRam + 0xFFFF);
        }
        const uint32_t place = c.endian == 1 ? c.address ^ 3 : c.address;
        sim.target[place] = 0x5A;
        ASSERT_EQ(host.SetPB(0, c.address), 0u);
        ASSERT_EQ(host.GB(0, kRam), 0u);
        ASSERT_EQ(host.STOP(), 0u);
        ASSERT_EQ(sim.target[place], 0x01);

        ASSERT_EQ(c.put(c.address), 0u);
        EXPECT_EQ(sim.target[place], 0x77);
        const int32_t at = Entry(c.address);
        ASSERT_GE(at, 0);
        EXPECT_EQ(Table().state[at], 2u);
        EXPECT_EQ(Table().code[at], 0x77);

        ASSERT_EQ(host.GB(0, kRam), 0u);
        EXPECT_EQ(sim.target[place], 0x01) << "the break instruction is back";
        EXPECT_EQ(Table().state[at], 3u);
        ASSERT_EQ(host.STOP(), 0u);
        uint8_t shown = 0;
        ASSERT_EQ(host.DUMP(place, place, 0, &shown), 0u);
        EXPECT_EQ(shown, 0x77);
    }
}

// A write over a break instruction that fails still has to leave the break
// point true to memory, decided from the byte there now. One that landed and
// answered an error leaves the new byte there: it becomes the saved user
// code, and the next run with breaks writes the break instruction again. One
// that the emulator refused leaves the break instruction: the break point
// keeps its byte, and the next step puts the user code back. When the byte
// cannot be read either, the break point stays as it was.
TEST_F(MemoryEngineTest, AFailedWriteOverABreakKeepsTheBreakPointTrueToMemory)
{
    const uint32_t at = kRam + 0x101;
    const uint8_t seven = 0x77;
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.SetBM(1), 0u);
    sim.target[at] = 0x5A;
    ASSERT_EQ(host.SetPB(0, at), 0u);
    ASSERT_EQ(host.GB(0, kRam), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    ASSERT_EQ(sim.target[at], 0x01);

    for (const uint16_t word : {uint16_t(0x2851), uint16_t(0x2852)}) {
        SCOPED_TRACE(word);
        const uint8_t code = word == 0x2851 ? 0x76 : seven;
        sim.faults[word].status = 0x0301;
        EXPECT_NE(word == 0x2852 ? host.WRITE(at, at, 0, 0, &code, &verify) : host.FILL(at, at, 0, 0, 1, &code, &verify),
                  0u);
        sim.faults.clear();
        EXPECT_EQ(sim.target[at], code) << "the command landed";
        EXPECT_EQ(Table().state[0], 2u);
        EXPECT_EQ(Table().code[0], code);
        ASSERT_EQ(host.GB(0, kRam), 0u);
        EXPECT_EQ(sim.target[at], 0x01) << "the break instruction is back";
        EXPECT_EQ(Table().state[0], 3u);
        ASSERT_EQ(host.STOP(), 0u);
    }

    const uint8_t six = 0x66;
    sim.faults[0x2852] = emusim::Fault{.status = 0x0301, .refused = true};
    EXPECT_NE(host.WRITE(at, at, 0, 0, &six, &verify), 0u);
    sim.faults.clear();
    EXPECT_EQ(sim.target[at], 0x01) << "the write did not land";
    EXPECT_EQ(Table().state[0], 3u);
    EXPECT_EQ(Table().code[0], 0x77);
    ASSERT_EQ(SetPc(at), 0u);
    QMXDurra_STEP_DATA step{};
    ASSERT_EQ(host.STEP(&step), 0u);
    EXPECT_EQ(sim.target[at], 0x77) << "the step put the user code back";

    ASSERT_EQ(host.GB(0, kRam), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    ASSERT_EQ(sim.target[at], 0x01);
    // The transport fails: neither the write nor the read after it goes out.
    sim.failAt[emusim::Callback::Send] = sim.calls[emusim::Callback::Send] + 1;
    EXPECT_EQ(host.WRITE(at, at, 0, 0, &six, &verify), 0x7F000000u);
    EXPECT_EQ(Table().state[0], 3u);
    EXPECT_EQ(Table().code[0], 0x77);
}

// Every memory export starts with no memory-wait insertion noted: while the
// target runs no wait is checked, and an access outside the wait's range
// reports nothing, whatever the access before it inserted.
TEST_F(MemoryEngineTest, EveryMemoryExportForgetsTheLastWaitInsertion)
{
    ASSERT_EQ(Describe([](InfoRecord& info) { memwait::Describe(info, 119, kRam, kRam + 0xFF); }), 0u);
    memwait::Clock120(sim);
    const uint32_t outside = kRam + 0x1000;
    std::vector<uint8_t> bytes(8, 0x42);
    QMX_VERIFYERR_DATA verify{};
    const std::pair<const char*, std::function<uint32_t()>> exports[] = {
        {"DUMP", [&] { return host.DUMP(outside, outside + 7, 0, bytes.data()); }},
        {"CDUMP", [&] { return host.CDUMP(outside, outside + 7, bytes.data()); }},
        {"WRITE", [&] { return host.WRITE(outside, outside + 7, 0, 0, bytes.data(), &verify); }},
        {"FILL", [&] { return host.FILL(outside, outside + 7, 0, 0, 1, bytes.data(), &verify); }},
        {"CWRITE", [&] { return host.CWRITE(outside, outside + 7, 0, bytes.data(), &verify); }},
    };
    for (const auto& [name, run] : exports) {
        SCOPED_TRACE(name);
        ASSERT_EQ(host.DUMP(kRam, kRam + 7, 0, bytes.data()), 0x01030127u) << "the listed range's wait";
        ASSERT_EQ(host.GO(0, kRam), 0u);
        EXPECT_EQ(run(), 0u);
        ASSERT_EQ(host.STOP(), 0u);
    }
}

// The target CPU cannot read for the host while it runs: a read through it
// gives 0x00 bytes and success, and the DMA parts of the same range are read.
TEST_F(MemoryEngineTest, CpuReadOfARunningTargetGivesZerosBesideTheDmaParts)
{
    ASSERT_EQ(Describe([](InfoRecord& info) {
                  uint8_t* p = info.data();
                  SetLe32(p, info::kAmCount, 1);
                  SetLe32(p, info::kAmStart, kRam + 0x100);
                  SetLe32(p, info::kAmEnd, kRam + 0x1FF);
                  SetLe32(p, info::kAmPermission, 0);
                  SetLe32(p, info::kAmMethod, 1);
              }),
              0u);
    for (uint32_t i = 0; i < 0x20; ++i) {
        sim.target[kRam + 0xF0 + i] = uint8_t(0xA0 + i);
    }
    ASSERT_EQ(host.GO(0, kRam), 0u);
    std::vector<uint8_t> shown(0x20, 0xEE);
    ASSERT_EQ(host.DUMP(kRam + 0xF0, kRam + 0x10F, 0, shown.data()), 0u);
    for (uint32_t i = 0; i < 0x20; ++i) {
        EXPECT_EQ(shown[i], i < 0x10 ? uint8_t(0xA0 + i) : 0x00) << i;
    }
    for (const emusim::Logged* l : sim.Sent(0x2850)) {
        EXPECT_EQ(l->params[0], 0) << "nothing is asked of the CPU";
    }
}

// A fill carries no data of the host's, so its range has no size bound: a
// fill of more than 128 MiB of memory that the access-method table keeps
// from writing succeeds and sends nothing.
TEST_F(MemoryEngineTest, FillRangeHasNoSizeBound)
{
    ASSERT_EQ(Describe([](InfoRecord& info) {
                  uint8_t* p = info.data();
                  SetLe32(p, info::kAmCount, 1);
                  SetLe32(p, info::kAmStart, 0x40000000);
                  SetLe32(p, info::kAmEnd, 0x4FFFFFFF);
                  SetLe32(p, info::kAmPermission, 1);
              }),
              0u);
    sim.log.clear();
    const uint8_t pattern = 0x5A;
    QMX_VERIFYERR_DATA verify{};
    EXPECT_EQ(host.FILL(0x40000000, 0x48000000, 0, 0, 1, &pattern, &verify), 0u);
    EXPECT_TRUE(sim.Sent(0x2851).empty());
}

// A fill of the whole address space, in a RAM area that spans it, ends: a
// piece of it is 2^32 bytes, never 0. Through the target CPU, in pieces as
// large as a fill's 24-bit unit count allows, every byte is filled once (the
// memory takes each fill by its pattern); through the DMA, the secure-area
// check ends it at the first piece outside the non-secure RAM.
TEST_F(MemoryEngineTest, AFillOfTheWholeAddressSpaceEnds)
{
    for (const uint32_t method : {1u, 0u}) {
        SCOPED_TRACE(method == 1 ? "CPU" : "DMA");
        const RamOnlyRecords records = WholeSpaceRamTarget(method);
        ASSERT_EQ(host.SetMCU(kAreaSize, records.area.data(), kInfoSize, records.info.data()), 0u);
        sim.fillsByPattern = true;
        sim.fillRuns.clear();
        const uint8_t pattern = 0x5A;
        QMX_VERIFYERR_DATA verify{};
        const uint32_t r = host.FILL(0, 0xFFFFFFFF, 0, 0, 1, &pattern, &verify);
        ASSERT_EQ(sim.fillRuns.size(), 1u);
        const emusim::EmuSim::FillRun& run = sim.fillRuns[0];
        EXPECT_EQ(run.first, 0u);
        EXPECT_EQ(run.pattern, std::vector<uint8_t>{0x5A});
        if (method == 1) {
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(run.bytes, 0x100000000u);
            EXPECT_EQ(sim.Sent(0x2851).size(), 257u) << "0xFFFFF8 bytes a fill";
        } else {
            EXPECT_EQ(r, 0x01030136u);
            EXPECT_EQ(run.bytes, 0x180000u) << "the non-secure RAM at the area's start";
        }
    }
}

// Code goes in the walk of the memory reads: bytes and words up to a 4-byte
// boundary, long words in the middle, then the tail; a 428-byte work
// program aligned on 4 bytes is one write command of long words, carrying
// byte order 0.
TEST_F(MemoryEngineTest, CodeAccessesWalkInBytesWordsAndLongWords)
{
    std::vector<uint8_t> program(428);
    for (size_t i = 0; i < program.size(); ++i) {
        program[i] = uint8_t(i * 5 + 3);
    }
    QMX_VERIFYERR_DATA verify{};
    sim.log.clear();
    ASSERT_EQ(host.CWRITE(kRam + 0x400, kRam + 0x400 + 427, 1, program.data(), &verify), 0u);
    EXPECT_EQ(verify.result, 0u);
    const std::vector<const emusim::Logged*> writes = sim.Sent(0x2852);
    ASSERT_EQ(writes.size(), 1u);
    const std::vector<uint8_t>& p = writes[0]->params;
    EXPECT_EQ(p[1], 0) << "byte order 0";
    EXPECT_EQ(p[7], 2) << "long words";
    EXPECT_EQ(uint32_t(p[8]) << 16 | p[9] << 8 | p[10], 107u);
    for (size_t i = 0; i < program.size(); ++i) {
        ASSERT_EQ(sim.target[kRam + 0x400 + uint32_t(i)], program[i]) << i;
    }

    sim.log.clear();
    std::vector<uint8_t> back(14, 0xEE);
    ASSERT_EQ(host.CDUMP(kRam + 0x401, kRam + 0x40E, back.data()), 0u);
    EXPECT_EQ(back, std::vector<uint8_t>(program.begin() + 1, program.begin() + 15));
    const std::vector<Read> expected = {
        {kRam + 0x401, 0, 1}, {kRam + 0x402, 1, 1}, {kRam + 0x404, 2, 2}, {kRam + 0x40C, 1, 1}, {kRam + 0x40E, 0, 1}};
    EXPECT_EQ(Reads(kRam), expected);
}

}  // namespace
