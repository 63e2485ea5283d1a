/*
 * Checks the exports that write, read and decode code in target memory. One test takes the same
 * five bytes through CWRITE, CDUMP and INSTCODE; the other covers refused arguments and a read
 * that fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/exports/e2e/RunFixture.h"

namespace {

using CodeAccessTest = RunSession;

// Code written through the instruction path reads back through it, and the
// instruction lookup tells what the bytes there are.
TEST_F(CodeAccessTest, CodeWrittenReadsBackAndIsDecoded)
{
    // Two instructions: the first four bytes are the call, and the 0x02 that lands at kRam + 0x45
    // is the return looked up separately below.
    const std::vector<uint8_t> call = {0x05, 0x10, 0x00, 0x00, 0x02};
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.CWRITE(kRam + 0x41, kRam + 0x45, 0, call.data(), &verify), 0u);
    for (size_t i = 0; i < call.size(); ++i) {
        EXPECT_EQ(sim.target[kRam + 0x41 + uint32_t(i)], call[i]) << i;
    }
    // None of the code bytes is 0xEE, so a byte that CDUMP leaves out shows.
    std::vector<uint8_t> back(call.size(), 0xEE);
    ASSERT_EQ(host.CDUMP(kRam + 0x41, kRam + 0x45, back.data()), 0u);
    EXPECT_EQ(back, call);

    QMXORV_INST_DATA inst{};
    ASSERT_EQ(host.INSTCODE(kRam + 0x41, &inst), 0u);
    EXPECT_EQ(inst.length, 4u);
    EXPECT_EQ(inst.instClass, 3u) << "a call";
    ASSERT_EQ(host.INSTCODE(kRam + 0x45, &inst), 0u);
    EXPECT_EQ(inst.length, 1u);
    EXPECT_EQ(inst.instClass, 4u) << "a return";
    for (uint32_t i = 0; i < 4; ++i) {
        sim.target[kRam + 0x80 + i] = 0xFF;
    }
    EXPECT_EQ(host.INSTCODE(kRam + 0x80, &inst), 0x01030103u) << "a code the table does not know";
}

TEST_F(CodeAccessTest, RefusalsAndAFailedReadThatFillsTheBuffer)
{
    uint8_t buffer[8];
    QMX_VERIFYERR_DATA verify{};
    EXPECT_EQ(host.CDUMP(kRam, kRam + 7, nullptr), 0x01000000u);
    EXPECT_EQ(host.CWRITE(kRam, kRam + 7, 0, nullptr, &verify), 0x01000000u);
    EXPECT_EQ(host.CWRITE(kRam, kRam + 7, 0, buffer, nullptr), 0x01000000u);
    EXPECT_EQ(host.CDUMP(kRam + 7, kRam, buffer), 0x01000000u) << "end before start";
    EXPECT_TRUE(sim.log.empty());

    sim.faults[0x2850].status = 0x0301;
    // Zeroed first, so the 0xFF bytes expected below can only have been put there by the failing
    // call.
    std::fill(std::begin(buffer), std::end(buffer), 0);
    EXPECT_NE(host.CDUMP(kRam, kRam + 7, buffer), 0u);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(buffer), std::end(buffer)), std::vector<uint8_t>(8, 0xFF));
}

}  // namespace
