/*
 * Calls the SWD access layer directly on a simulated target, with no engine in front of it. The
 * tests set the link type or a fault in `sim`, make a transfer through `session`, and compare the
 * result code with the memory, counters and recorded writes the simulator kept. Port caching and
 * the loaded-library flag live in `device`, so they carry over between the calls of one test.
 */
#include "families/swd/BootSWD_A.h"

#include "api/core/Result.h"
#include "flashlib/families/swd/SwdFixture.h"

namespace {

class BootSwdTest : public SwdFixture {
protected:
    void SetUp() override
    {
        // Row0 has to come first, because it fills the sim.targetId that the next line stores as
        // the device code.
        Row0();
        SetSignature(sim.targetId);
    }
};

TEST_F(BootSwdTest, UnalignedAccessesSplitIntoLanesOnEveryLink)
{
    for (u32 tool : {u32{TOOL_JLINK}, u32{TOOL_NOXA}}) {
        sim.tool = tool;
        // The halfword straddles two words: 0xAA goes to the last lane of 0x20000000 and 0xBB to
        // the first lane of 0x20000004. The words below split three bytes to one and two to two.
        ASSERT_EQ(BootSWD_A::CpuMemWriteU16(session, 0x20000003, 0xBBAA), 0u);
        ASSERT_EQ(BootSWD_A::CpuMemWriteU32(session, 0x20000011, 0x44332211), 0u);
        ASSERT_EQ(BootSWD_A::CpuMemWriteU32(session, 0x20000022, 0x88776655), 0u);
        EXPECT_EQ(sim.Dump(0x20000003, 2), (std::vector<u8>{0xAA, 0xBB}));
        EXPECT_EQ(sim.Dump(0x20000011, 4), (std::vector<u8>{0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(sim.Dump(0x20000022, 4), (std::vector<u8>{0x55, 0x66, 0x77, 0x88}));
        u32 word = 0;
        u16 half = 0;
        u8 byte = 0;
        ASSERT_EQ(BootSWD_A::CpuMemReadU32(session, 0x20000022, &word), 0u);
        EXPECT_EQ(word, 0x88776655u) << tool;
        ASSERT_EQ(BootSWD_A::CpuMemReadU32(session, 0x20000011, &word), 0u);
        EXPECT_EQ(word, 0x44332211u) << tool;
        ASSERT_EQ(BootSWD_A::CpuMemReadU16(session, 0x20000003, &half), 0u);
        EXPECT_EQ(half, 0xBBAA) << tool;
        ASSERT_EQ(BootSWD_A::CpuMemReadU8(session, 0x20000024, &byte), 0u);
        EXPECT_EQ(byte, 0x77) << tool;
    }
}

TEST_F(BootSwdTest, PostedReadsTakeTheValueFromRdbuffExceptOnTheJLink)
{
    sim.SetWord(0x01011098, 0x12345678);
    struct Case {
        u32 tool;
        u32 apReads;
        u32 accesses;
    };
    // An AP read is posted, so its value is fetched by one more access, RDBUFF. That is a DP
    // register, which leaves apReads at 1 while accesses grows from 3 to 4.
    for (const Case c : {Case{TOOL_JLINK, 1, 3}, Case{TOOL_NOXA, 1, 4}}) {
        sim.tool = c.tool;
        u32 value = 0;
        ASSERT_EQ(BootSWD_A::CpuMemReadU32(session, 0x01011090, &value), 0u);  // settles SELECT
        sim.apReads = sim.accesses = 0;
        ASSERT_EQ(BootSWD_A::CpuMemReadU32(session, 0x01011098, &value), 0u);
        EXPECT_EQ(value, 0x12345678u);
        EXPECT_EQ(sim.apReads, c.apReads);
        EXPECT_EQ(sim.accesses, c.accesses) << "CSW, TAR, DRW and on other links RDBUFF";
    }
}

TEST_F(BootSwdTest, BlockWritesMoveAllWholeWordsInOneBulkTransfer)
{
    const std::vector<u8> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(BootSWD_A::CpuMemWrite(session, 0x20000101, data.data(), 10), 0u);
    EXPECT_EQ(sim.bulkWrites, 1u) << "three bytes, one word, three bytes";
    EXPECT_EQ(sim.Dump(0x20000101, 10), data);
    std::vector<u8> back(10);
    ASSERT_EQ(BootSWD_A::CpuMemRead(session, 0x20000101, back.data(), 10), 0u);
    EXPECT_EQ(back, data);
    const u32 before = sim.accesses;
    // A length of zero succeeds without touching the link.
    EXPECT_EQ(BootSWD_A::CpuMemWrite(session, 0x20000101, data.data(), 0), 0u);
    EXPECT_EQ(sim.accesses, before);
}

TEST_F(BootSwdTest, SelectIsWrittenOnlyWhenItChangesAndNotCachedWhenTheWriteFails)
{
    u32 value = 0;
    ASSERT_EQ(BootSWD_A::ReadDP(session, 0x4, 2, &value), 0u);
    ASSERT_EQ(BootSWD_A::ReadDP(session, 0x4, 2, &value), 0u);
    EXPECT_EQ(value, sim.targetId);
    ASSERT_EQ(BootSWD_A::ReadDP(session, 0x4, 0, &value), 0u);
    EXPECT_EQ(sim.selectWrites, (std::vector<u32>{2, 0}));
    // The failed write is recorded too, so the list ends as 2, 0, 2, 2. Had the cache taken the 2
    // from the failed write, the next read would have skipped SELECT and used the wrong bank.
    sim.failSelectWrites = 1;
    EXPECT_EQ(BootSWD_A::ReadDP(session, 0x4, 2, &value), 0xE4000003u);
    EXPECT_EQ(device.dpSelectCache, 0u);
    ASSERT_EQ(BootSWD_A::ReadDP(session, 0x4, 2, &value), 0u);
    EXPECT_EQ(sim.selectWrites.size(), 4u) << "written again after the failure";
}

TEST_F(BootSwdTest, CoreRegistersHaltAndRun)
{
    ASSERT_EQ(BootSWD_A::HaltCpu(session), 0u);
    EXPECT_TRUE(sim.Halted());
    ASSERT_EQ(BootSWD_A::CpuRegWrite(session, 15, 0x20000481), 0u);
    u32 pc = 0;
    ASSERT_EQ(BootSWD_A::CpuRegRead(session, 15, &pc), 0u);
    EXPECT_EQ(pc, 0x20000481u);
    ASSERT_EQ(BootSWD_A::RunCPU(session), 0u);
    EXPECT_FALSE(sim.Halted());
    // TickingClock adds a millisecond per reading, so the halt poll runs into its time limit
    // without real waiting.
    sim.haltNever = true;
    EXPECT_EQ(BootSWD_A::HaltCpu(session), 0xE4000003u);
    EXPECT_GT(clock.SteadyMs(), 500u);
}

TEST_F(BootSwdTest, FlashLibraryCommandsMapTheirFailuresAndTimeOut)
{
    // A library "running" at its block: the simulator answers for it.
    ASSERT_EQ(BootSWD_A::HaltCpu(session), 0u);
    ASSERT_EQ(BootSWD_A::CpuRegWrite(session, 0, 0x20000000), 0u);
    ASSERT_EQ(BootSWD_A::RunCPU(session), 0u);
    ASSERT_EQ(BootSWD_A::Init(session, 0, 0x80, 0), 0u);
    EXPECT_EQ(BootSWD_A::Erase(session, 0x800), 0u);
    // failCommand holds the code of the command to fail: 5 is the erase and 1 the initialisation,
    // and each has its own result code.
    sim.failCommand = 5;
    EXPECT_EQ(BootSWD_A::Erase(session, 0x800), 0xE1000012u);
    sim.failCommand = 1;
    EXPECT_EQ(BootSWD_A::Init(session, 0, 0x80, 0), 0xE3000206u);
    sim.failCommand = 0;
    sim.hangCommands = true;
    // Set by hand since LoadFLM never ran here; otherwise the last check could not show that the
    // timeout clears it.
    device.flmLoaded = true;
    EXPECT_EQ(BootSWD_A::Erase(session, 0x800), 0xE4000003u);
    EXPECT_FALSE(device.flmLoaded) << "the busy library is placed anew next time";
}

}  // namespace
