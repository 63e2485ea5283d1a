#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"

namespace {

using StepTest = RunSession;

constexpr uint32_t kStepCmd = 0x2835, kGoCmd = 0x2830;

void PutCode(emusim::EmuSim& sim, uint32_t at, const std::vector<uint8_t>& code)
{
    for (size_t i = 0; i < code.size(); ++i) {
        sim.target[at + uint32_t(i)] = code[i];
    }
}

// The step record's class flags and length come from the instruction the
// target executed: for a step the one at the old program counter, for a
// go-to-address-and-stop the one at the stop address. A step over enters no
// call, so only a break sets its call-or-break flag.
TEST_F(StepTest, StepRecordTellsTheExecutedInstruction)
{
    enum Export { kStep, kStepOver, kGpba };
    struct Case {
        const char* name;
        Export how;
        std::vector<uint8_t> code;
        uint32_t classReturn;
        uint32_t classCallOrBreak;
        uint32_t length;
    };
    const Case cases[] = {
        {"one-byte return", kStep, {0x02}, 1, 0, 1},
        {"break", kStep, {0x00}, 0, 1, 1},
        {"24-bit call is stepped into", kStep, {0x05, 0x10, 0x00, 0x00}, 0, 1, 4},
        {"byte-displacement branch", kStep, {0x2E, 0xFE}, 0, 0, 2},
        {"exception return", kStep, {0x7F, 0x95}, 1, 0, 2},
        {"code the table does not know", kStep, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
        {"return stepped over", kStepOver, {0x02}, 1, 0, 1},
        {"debug trap stepped over", kStepOver, {0x01}, 0, 1, 1},
        {"conditional branch stepped over", kStepOver, {0x3A, 0x00, 0x10}, 0, 0, 3},
        {"unknown code stepped over", kStepOver, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
        {"stop address holds a return", kGpba, {0x02}, 1, 0, 1},
        {"stop address holds a register call", kGpba, {0x7F, 0x12}, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.target.clear();
        const uint32_t at = c.how == kGpba ? kRam + 0x80 : kRam;
        PutCode(sim, at, c.code);
        ASSERT_EQ(SetPc(kRam), 0u);
        sim.log.clear();
        QMXDurra_STEP_DATA step{};
        const uint32_t r = c.how == kStep       ? host.STEP(&step)
                           : c.how == kStepOver ? host.STEPOVER(&step)
                                                : host.GPBA(0, kRam, kRam + 0x80, &step);
        ASSERT_EQ(r, 0u);
        EXPECT_EQ(step.classReturn, c.classReturn);
        EXPECT_EQ(step.classCallOrBreak, c.classCallOrBreak);
        EXPECT_EQ(step.length, c.length);
        EXPECT_EQ(step.running, 0u);
        EXPECT_EQ(Count(kGoCmd), 0u) << "a single instruction needs no run";
    }
}

// The last code bytes of the address space are read without wrapping to 0:
// a lookup there decodes what lies below 2^32, and a step there reads its
// registers back.
TEST_F(StepTest, CodeAtTheTopOfTheAddressSpaceIsLookedUpWithoutWrapping)
{
    for (uint32_t at : {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(at);
        sim.target.clear();
        PutCode(sim, at, {0x02});
        sim.target[0] = 0xFF;  // a wrapped read would take this for the next code byte
        QMXORV_INST_DATA inst{};
        ASSERT_EQ(host.INSTCODE(at, &inst), 0u);
        EXPECT_EQ(inst.length, 1u) << "the one-byte return at the address";
        EXPECT_EQ(inst.instClass, 4u);
    }
    sim.target.clear();
    PutCode(sim, 0xFFFFFFFE, {0x02});
    ASSERT_EQ(SetPc(0xFFFFFFFE), 0u);
    sim.log.clear();
    QMXDurra_STEP_DATA step{};
    ASSERT_EQ(host.STEP(&step), 0u);
    EXPECT_EQ(step.length, 1u);
    EXPECT_EQ(RunWords().back(), 0x284C) << "the registers are read back after the step";
}

// A lookup first reads whether internal ROM is enabled, and a failing read
// of that state is its result.
TEST_F(StepTest, LookupReadsTheRomStateFirst)
{
    const uint32_t romState = 0x070193D4;  // the mode control register
    const auto address = [](const emusim::Logged* l) {
        const std::vector<uint8_t>& p = l->params;
        return uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
    };
    PutCode(sim, kRam, {0x02});
    QMXORV_INST_DATA inst{};
    ASSERT_EQ(host.INSTCODE(kRam, &inst), 0u);
    auto reads = sim.Sent(0x2850);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(address(reads.front()), romState);
    EXPECT_EQ(address(reads.back()), kRam) << "the code comes last, after the secure-area boundaries";

    sim.log.clear();
    sim.faults[0x2850].status = 0x0300;
    EXPECT_EQ(host.INSTCODE(kRam, &inst), 0x02000000u);
    reads = sim.Sent(0x2850);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(address(reads[0]), romState) << "no code is read";
    sim.faults.clear();
}

TEST_F(StepTest, StepOverACallRunsToTheReturnAddress)
{
    PutCode(sim, kRam, {0x05, 0x00, 0x01, 0x00});  // call kRam + 0x100, 4 bytes
    ASSERT_EQ(SetPc(kRam), 0u);
    core.runStops = {{3, kRam + 4, 2}};  // the callee returns while the library polls
    sim.log.clear();

    QMXDurra_STEP_DATA step{};
    ASSERT_EQ(host.STEPOVER(&step), 0u);
    EXPECT_EQ(step.pc, kRam + 4);
    EXPECT_EQ(step.classReturn, 0u);
    EXPECT_EQ(step.classCallOrBreak, 1u);
    EXPECT_EQ(step.length, 4u);
    EXPECT_EQ(step.running, 0u);
    // Registers out, one run to the return address, polls until it stopped,
    // registers read at the break and again after the step; no single step.
    EXPECT_EQ(RunWords(),
              (std::vector<uint16_t>{0x284B, kGoCmd, 0x2832, 0x2832, 0x2832, 0x284C, 0x284C}));
    EXPECT_FALSE(core.running);
    EXPECT_EQ(CachedPc(), kRam + 4);
    EXPECT_EQ(Cause(), 2u) << "the run has stopped: the break cause may be read";
}

TEST_F(StepTest, StepOverACallThatDoesNotReturnLeavesTheTargetRunning)
{
    PutCode(sim, kRam, {0x39, 0x00, 0x10});  // call kRam + 0x1000, 3 bytes
    ASSERT_EQ(SetPc(kRam), 0u);
    sim.log.clear();

    const auto start = std::chrono::steady_clock::now();
    QMXDurra_STEP_DATA step{};
    ASSERT_EQ(host.STEPOVER(&step), 0u);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(3000));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    EXPECT_EQ(step.running, 1u);
    EXPECT_EQ(Count(kStepCmd), 0u);
    EXPECT_GT(Count(0x2832), 10u) << "the library kept polling while it waited";

    // The host takes over: the target runs until it is stopped.
    uint32_t cause = 0, pattern = 0;
    uint8_t b1 = 0, b2 = 0;
    EXPECT_EQ(host.GetBRKF(&cause, &pattern, &b1, &b2), 0x02000000u);
    EXPECT_EQ(Poll().running, 1u);
    core.reg2[23] = kRam + 0x1004;
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_EQ(CachedPc(), kRam + 0x1004);
    EXPECT_EQ(host.GetBRKF(&cause, &pattern, &b1, &b2), 0u);
}

}  // namespace
