/*
 * Runs flash writes and block erases against the simulated emulator and checks flash contents,
 * host notes and the order of commands. DO_WRITE only puts data in the flash cache and marks the
 * changed blocks; WriteFlashExec or EraseFlashRomBlock then works on the marked blocks, and the
 * marks go only when that succeeds. Command 0x2859 starts a write and 0x285B ends it, and tests
 * inject faults into them to reach the error paths. Two further tests need no target: they check
 * the flash geometry rules and the instruction decoder.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulib/harness/CodeFlashArea.h"
#include "emulib/harness/MemWaitTarget.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "memory/Download.h"
#include "memory/ExtraCache.h"
#include "memory/FlashCache.h"
#include "memory/FlashWrite.h"
#include "memory/InstTable.h"
#include "memory/MemWrite.h"

namespace {

using namespace mcu;

// Eight blocks of 0x1000 reach exactly to 0xFFFFFFFF, so the address one past the flash wraps to 0
// in 32 bits.
constexpr uint32_t kFlash = 0xFFFF8000;
constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kBlocks = 8;

// The callback is a plain function without a context argument, so the notes are collected in a
// global that SetUp empties.
std::vector<unsigned long> s_notes;
void Note(unsigned long code) { s_notes.push_back(code); }

// A file that cannot be opened gives an empty vector, which the size check of the caller then
// catches.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A code-flash MCU (class 0) with work RAM at the start of its RAM.
class FlashWriteTest : public LinkFixture {
protected:
    // Kept records, flash cache and simulator must describe the same blocks: the cache is built
    // from the area record that is also kept, and the simulator gets a matching size for each
    // block start. The override of fw_ is in place before SetFwCtrlData, which loads the control
    // data.
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        InitQmxIfMcuData_Dwn();
        InitMcuData_Flash();
        fw_[fw::kMcuClass] = 0;
        OverrideFwCtrlData(&fw_);
        SetFwCtrlData();
        SetMcuDefData();
        const AreaRecord area = CodeFlashArea(kBlocks, kBlock);
        InfoRecord info = DefaultInfoRecord();
        SetLe32(info.data(), info::kWorkRamStart, 0x20000000);
        SetLe32(info.data(), info::kWorkRamSize, 0x400);
        SetLe32(info.data(), info::kRegGroups, 0);
        SetKeptMcuRecords(area, info);
        DeleteFlashRomCacheMem();
        NewFlashRomCacheMem(area);
        InitFlashRomCacheMemFlg();
        for (uint32_t b = 0; b < kBlocks; ++b) {
            sim.flashBlocks[kFlash + b * kBlock] = kBlock;
        }
        s_notes.clear();
        CallbackFromQmx2Target = Note;
    }
    // The override and the callback are global, so they are withdrawn before the next test can
    // meet them.
    void TearDown() override
    {
        OverrideFwCtrlData(nullptr);
        CallbackFromQmx2Target = nullptr;
        DeleteFlashRomCacheMem();
    }
    // Addresses the simulator holds no byte for are returned as 0.
    std::vector<uint8_t> Target(uint32_t from, uint32_t count)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i) {
            bytes.push_back(sim.target.count(from + i) ? sim.target[from + i] : 0);
        }
        return bytes;
    }
    FwCtrlRecord fw_{};
};

TEST_F(FlashWriteTest, DownloadedImageIsProgrammedAndTheRestOfItsBlockKept)
{
    // Named after the process: several test runs share the temporary folder.
    const std::string base = testing::TempDir() + "/fw35_" + std::to_string(getpid());
    // The end address given to srec_cat is exclusive: 0xFFFF8000 to 0xFFFF9800 is 0x1800 bytes,
    // one and a half blocks. The negative offset moves the image to address 0, as the binary file
    // would otherwise begin with a huge gap.
    const std::string hex = base + ".hex", bin = base + ".bin", swapped = base + ".swapped";
    ASSERT_EQ(std::system(("srec_cat -generate 0xFFFF8000 0xFFFF9800 -random -o " + hex + " -intel").c_str()), 0);
    ASSERT_EQ(std::system(("srec_cat " + hex + " -intel -offset -0xFFFF8000 -o " + bin + " -binary").c_str()), 0);
    // Written as long words, each its value most significant byte first: the
    // little-endian flash holds every unit reversed.
    ASSERT_EQ(std::system(("srec_cat " + bin + " -binary -byte-swap 4 -o " + swapped + " -binary").c_str()), 0);
    const std::vector<uint8_t> image = ReadFile(bin);
    ASSERT_EQ(image.size(), 0x1800u);
    // What the second block held before: it must survive the write.
    for (uint32_t a = kFlash + 0x1800; a < kFlash + 0x2000; ++a) {
        sim.target[a] = 0x5A;
    }
    SetDwnpOpenData(1);
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_WRITE(kFlash, kFlash + 0x17FF, 0, 2, image.data(), &record), 0u);
    // The data is only cached so far: a block is marked, but the host has heard nothing.
    EXPECT_EQ(GetStateFlashRomCache(), 1u);
    EXPECT_TRUE(s_notes.empty());
    ASSERT_EQ(WriteFlashExec(0), 0u);
    // 256 announces the start and 257 the successful end.
    EXPECT_EQ(s_notes, (std::vector<unsigned long>{256, 257}));
    EXPECT_EQ(GetStateFlashRomCache(), 0u);
    std::vector<uint8_t> expected = ReadFile(swapped);
    // The image covers 0x1800 bytes; the remaining 0x800 up to the end of the second block must
    // still be 0x5A, although that block was erased.
    expected.resize(0x2000, 0x5A);
    EXPECT_EQ(Target(kFlash, 0x2000), expected);
    // Two blocks on the erase list, then the data.
    const auto words = sim.Words();
    // Both blocks go through a single write start and a single write end.
    EXPECT_EQ(std::count(words.begin(), words.end(), 0x2859), 1);
    EXPECT_EQ(std::count(words.begin(), words.end(), 0x285B), 1);
    for (const emusim::Logged& l : sim.log) {
        if (l.word == 0x2859) {
            EXPECT_EQ(l.params[5], 2) << "erase-list count";
        }
    }
    for (const std::string& file : {hex, bin, swapped}) {
        std::remove(file.c_str());
    }
}

TEST_F(FlashWriteTest, AFailedStartKeepsTheBlocksMarked)
{
    const std::vector<uint8_t> data(16, 0x11);
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_WRITE(kFlash, kFlash + 15, 0, 2, data.data(), &record), 0u);
    sim.faults[0x2859].status = emusim::EmuSim::kUnknownCommand;
    EXPECT_NE(WriteFlashExec(0), 0u);
    // The failed start is reported as 258, and the 257 after it comes from the write end, which is
    // sent all the same.
    EXPECT_EQ(s_notes, (std::vector<unsigned long>{256, 258, 257}));
    // The mark is kept so that a later write still knows this block is pending.
    EXPECT_EQ(GetStateFlashRomCache(), 1u);
}

// The work RAM the write program runs in has the memory wait it needs for
// the whole write: inserted before the write start, taken out after the end.
TEST_F(FlashWriteTest, WorkRamHasTheMemoryWaitForTheWholeWrite)
{
    InfoRecord info = GetMcuInfoDataORV();
    // The limit of 119 lies just below the 120 MHz clock set up here, so the work RAM needs the
    // wait.
    memwait::Describe(info, 119, 0x20000000, 0x2000FFFF);
    SetKeptMcuRecords(CodeFlashArea(kBlocks, kBlock), info);
    memwait::Clock120(sim);
    const std::vector<uint8_t> data(16, 0x11);
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_WRITE(kFlash, kFlash + 15, 0, 2, data.data(), &record), 0u);
    // Traffic of the caching step is dropped, so the order below is that of the flash write alone.
    sim.log.clear();
    ASSERT_EQ(WriteFlashExec(0), 0u);
    // Only bit 0 changes: 0xF0 becomes 0xF1 for the write and then returns to 0xF0.
    EXPECT_EQ(memwait::WaitWrites(sim), (std::vector<uint8_t>{0xF1, 0xF0}));
    std::vector<std::string> order;
    for (const emusim::Logged& l : sim.log) {
        if (l.word == 0x2859 || l.word == 0x285B) {
            order.push_back(l.word == 0x2859 ? "start" : "end");
        } else if (memwait::IsWaitWrite(l)) {
            order.push_back(l.params[13] == 0xF1 ? "wait" : "unwait");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"wait", "start", "end", "unwait"}));
    EXPECT_EQ(sim.target[memwait::kWaitRegister], 0xF0);
}

// The block erase of the download's clear lists: a write start that fails
// still gets its write end; when the end succeeds the host hears 257 and
// the erase undoes what it changed as a write end does, when it fails 258
// again. A failed start is the result; its blocks keep their marks.
TEST_F(FlashWriteTest, BlockEraseEndsAFailedStartAndReportsIt)
{
    struct Case {
        const char* name;
        bool startFails;
        bool endFails;
        std::vector<unsigned long> notes;
    };
    constexpr uint16_t kFault = 0x0101;
    const Case cases[] = {
        {"both succeed", false, false, {256, 257}},
        {"start fails", true, false, {256, 258, 257}},
        {"end fails", false, true, {256, 258}},
        {"both fail", true, true, {256, 258, 258}},
    };
    ASSERT_EQ(SetAllBlockFclrData(fmat::kUser, 0), 0u);
    uint8_t value = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.faults.clear();
        // Bytes equal to the flash contents mark no block, so each case writes another value, 0x11
        // up to 0x14, to have something to erase.
        const std::vector<uint8_t> data(16, ++value);
        QMX_VERIFYERR_DATA record{};
        ASSERT_EQ(DO_WRITE(kFlash, kFlash + 15, 0, 2, data.data(), &record), 0u);
        if (c.startFails) {
            sim.faults[0x2859].status = kFault;
        }
        if (c.endFails) {
            sim.faults[0x285B].status = kFault;
        }
        // Cleared after DO_WRITE, so that notes and log hold only what the erase itself causes.
        s_notes.clear();
        sim.log.clear();
        const bool fails = c.startFails || c.endFails;
        EXPECT_EQ(EraseFlashRomBlock() != 0, fails);
        EXPECT_EQ(s_notes, c.notes);
        // The flash access registers go back unless the end failed.
        size_t restores = 0;
        for (const emusim::Logged* l : sim.Sent(0x2851)) {
            const std::vector<uint8_t>& p = l->params;
            // The address stands in parameter bytes 7 to 10, most significant first: 00 7F C4 02
            // is 0x007FC402, one of the flash access registers. The comparison adds 1 for each
            // match.
            restores += (uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10]) == 0x007FC402;
        }
        EXPECT_EQ(restores, c.endFails ? 0u : 1u);
        EXPECT_EQ(GetStateFlashRomCache(), fails ? 1u : 0u) << "a failed erase leaves the marks";
        if (!c.startFails && !c.endFails) {
            EXPECT_EQ(sim.Sent(0x2859).size(), 1u);
        }
        // Failed cases leave their marks behind, and these would otherwise carry over into the
        // next case.
        ClearAllBlockWriteFlg();
    }
}

// A write start that the option-setting guard refuses has saved nothing, so
// its end puts back nothing that an earlier write had saved: the work RAM
// keeps what the user's program wrote since.
TEST_F(FlashWriteTest, AStartRefusedByTheOptionGuardPutsBackNothingOfAnEarlierWrite)
{
    const std::vector<uint8_t> data(16, 0x11);
    QMX_VERIFYERR_DATA record{};
    // This first write succeeds and leaves saved state behind, which the refused start later on
    // must not use.
    ASSERT_EQ(DO_WRITE(kFlash, kFlash + 15, 0, 2, data.data(), &record), 0u);
    ASSERT_EQ(WriteFlashExec(0), 0u);
    // The range is the 0x400 bytes of work RAM set in SetUp. The value 0xC3 plays the part of data
    // stored by the user's program after the first write.
    for (uint32_t a = 0x20000000; a < 0x20000400; ++a) {
        sim.target[a] = 0xC3;
    }
    // The option words of a dual-bank MCU lie in the extra area; reading
    // the bank mode fails.
    fw_[0] = 2;
    // fw_ is still the active override, so the changed fields take effect with the next
    // SetFwCtrlData.
    fw_[fw::kDualBank] = 1;
    SetFwCtrlData();
    SetExtraCacheSet(1);
    SetALORV(2);
    sim.faults[0x285C].status = 0x0101;
    // The value differs from the 0x11 already in flash; the same bytes would mark no block and the
    // guard would not be reached.
    const std::vector<uint8_t> more(16, 0x22);
    ASSERT_EQ(DO_WRITE(kFlash, kFlash + 15, 0, 2, more.data(), &record), 0u);
    sim.log.clear();
    EXPECT_EQ(WriteFlashExec(0), 0x7F000003u);
    EXPECT_FALSE(sim.Sent(0x285C).empty()) << "the guard read the bank mode";
    EXPECT_TRUE(sim.Sent(0x2852).empty()) << "nothing written back";
    EXPECT_EQ(Target(0x20000000, 0x400), std::vector<uint8_t>(0x400, 0xC3));
    EXPECT_EQ(GetStateFlashRomCache(), 1u) << "the block stays marked";
    // These two settings outlive the fixture and are put back by hand.
    SetExtraCacheSet(0);
    SetALORV(0);
}

TEST_F(FlashWriteTest, UnchangedBytesMarkNothing)
{
    for (uint32_t a = kFlash; a < kFlash + kBlock; ++a) {
        sim.target[a] = 0x33;
    }
    // Only 8 bytes in the middle of the block are written, as bytes (size 0), and they equal what
    // the target holds.
    const std::vector<uint8_t> same(8, 0x33);
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_WRITE(kFlash + 8, kFlash + 15, 0, 0, same.data(), &record), 0u);
    EXPECT_EQ(GetStateFlashRomCache(), 0u);
}

TEST(FlashGeometry, UnitsGroupsAndBounds)
{
    // The write unit is 256 bytes for large blocks, but no more than the block itself: a block of
    // 128 bytes gives a unit of 128.
    EXPECT_EQ(MatGeometryOf(CodeFlashArea(4, 0x10000), fmat::kUser).unit, 256u);
    EXPECT_EQ(MatGeometryOf(CodeFlashArea(4, 128), fmat::kUser).unit, 128u);
    EXPECT_TRUE(FlashGeometryValid(CodeFlashArea(1024, 128)));
    EXPECT_FALSE(FlashGeometryValid(CodeFlashArea(1025, 128))) << "more blocks than the erase list holds";
    AreaRecord gap = CodeFlashArea(2, 0x1000);
    // The group fields are arrays of 32-bit values, so + 4 reaches the entry of the second group.
    // Its start at 0x00010000 does not continue the first group.
    SetLe32(gap.data(), area::kPfCount, 2);
    SetLe32(gap.data(), area::kPfStart + 4, 0x00010000);
    SetLe32(gap.data(), area::kPfBlockSize + 4, 0x1000);
    SetLe32(gap.data(), area::kPfBlocks + 4, 1);
    EXPECT_FALSE(FlashGeometryValid(gap)) << "groups that do not adjoin";
}

struct InstCase {
    std::vector<uint8_t> code;
    uint32_t address;
    uint32_t result;
    uint8_t length;
    uint32_t instClass;
    uint8_t valid;
    uint32_t destination;
};

TEST(InstructionLookup, EdgeRows)
{
    // Destinations are the address plus a signed displacement stored low byte first: FE FF is -2,
    // so 0x3000 leads to 0x2FFE. The one-byte branches keep it in their low three bits, where 0
    // means 8: 0x08 at 0x2000 goes to 0x2008 and 0x0D to 0x2005. A code without a match reports
    // length 0.
    const InstCase cases[] = {
        {{0x02, 0, 0, 0}, 0x1000, 0, 1, 4, 0, 0},
        {{0x2E, 0xFE, 0, 0}, 0x1000, 0, 2, 1, 1, 0x0FFE},
        {{0x08, 0, 0, 0}, 0x2000, 0, 1, 1, 1, 0x2008},
        {{0x0D, 0, 0, 0}, 0x2000, 0, 1, 1, 1, 0x2005},
        {{0x05, 0x10, 0x00, 0x00}, 0xFFF00000, 0, 4, 3, 1, 0xFFF00010},
        {{0x38, 0xFE, 0xFF, 0}, 0x3000, 0, 3, 1, 1, 0x2FFE},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x1000, kErrNoInstruction, 0, 0, 0, 0},
    };
    for (const InstCase& c : cases) {
        QMXORV_INST_DATA out{};
        // Preset to a value no row expects, so the length of 0 in the last row proves that the
        // decoder wrote it.
        out.length = 0xEE;
        const uint32_t code = uint32_t(c.code[0]) << 24 | c.code[1] << 16 | c.code[2] << 8 | c.code[3];
        EXPECT_EQ(DecodeInstruction(code, c.address, &out), c.result) << std::hex << code;
        EXPECT_EQ(out.length, c.length) << std::hex << code;
        EXPECT_EQ(out.instClass, c.instClass) << std::hex << code;
        EXPECT_EQ(out.destinationValid, c.valid) << std::hex << code;
        EXPECT_EQ(out.destination, c.destination) << std::hex << code;
    }
}

}  // namespace
