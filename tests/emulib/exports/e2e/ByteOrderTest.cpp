#include <gtest/gtest.h>

#include <vector>

#include "emulib/exports/e2e/RunFixture.h"

// Code in the RAM of a little-endian and of a big-endian target: a
// big-endian target holds the instruction bytes of each 4-byte unit
// mirrored, and the code exports and the instruction lookup see them in
// instruction order all the same.
namespace {

class ByteOrderTest : public RunSession {
protected:
    // The host's byte order for the target, taken at the connection, and the
    // simulator's RAM in that order.
    void Order(uint32_t endian)
    {
        ASSERT_EQ(host.SetPMOD(0, 0, endian, nullptr, nullptr), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.bigEndian.clear();
        if (endian == 1) {
            sim.bigEndian.emplace_back(kRam, kRam + 0xFFFF);
        }
        sim.target.clear();
        sim.log.clear();
    }
    // Where the code byte of address a lies in the target.
    static uint32_t Place(uint32_t endian, uint32_t a) { return endian == 1 ? a ^ 3 : a; }
    void PutCode(uint32_t endian, uint32_t at, const std::vector<uint8_t>& code)
    {
        for (size_t i = 0; i < code.size(); ++i) {
            sim.target[Place(endian, at + uint32_t(i))] = code[i];
        }
    }
    std::vector<uint8_t> CodeInTarget(uint32_t endian, uint32_t at, size_t n)
    {
        std::vector<uint8_t> code;
        for (size_t i = 0; i < n; ++i) {
            code.push_back(sim.target[Place(endian, at + uint32_t(i))]);
        }
        return code;
    }
};

// The walk of 0x101 .. 0x10A takes a byte, a word, a long word and a word and
// a byte again.
const std::vector<uint8_t> kCode = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};

TEST_F(ByteOrderTest, CodeReadGivesTheInstructionBytesInAddressOrder)
{
    for (uint32_t endian : {0u, 1u}) {
        SCOPED_TRACE(endian);
        Order(endian);
        PutCode(endian, kRam + 0x101, kCode);
        std::vector<uint8_t> back(kCode.size(), 0xEE);
        ASSERT_EQ(host.CDUMP(kRam + 0x101, kRam + 0x10A, back.data()), 0u);
        EXPECT_EQ(back, kCode);
        for (const emusim::Logged* l : sim.Sent(0x2850)) {
            const std::vector<uint8_t>& p = l->params;
            if ((uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11]) >= kRam) {
                EXPECT_EQ(p[1], endian) << "code reads name the RAM's byte order";
            }
        }
    }
}

TEST_F(ByteOrderTest, CodeWriteLandsWhereTheTargetKeepsCodeAndReadsBack)
{
    for (uint32_t endian : {0u, 1u}) {
        SCOPED_TRACE(endian);
        Order(endian);
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.CWRITE(kRam + 0x101, kRam + 0x10A, 1, kCode.data(), &verify), 0u);
        EXPECT_EQ(verify.result, 0u) << "each piece reads back as written";
        for (const emusim::Logged* l : sim.Sent(0x2852)) {
            EXPECT_EQ(l->params[1], 0) << "code goes with byte order 0";
        }
        EXPECT_EQ(CodeInTarget(endian, kRam + 0x101, kCode.size()), kCode);
        std::vector<uint8_t> back(kCode.size(), 0xEE);
        ASSERT_EQ(host.CDUMP(kRam + 0x101, kRam + 0x10A, back.data()), 0u);
        EXPECT_EQ(back, kCode);
    }
}

// A 3-byte call followed by a return: the step records the call.
TEST_F(ByteOrderTest, StepOnAThreeByteCallRecordsTheCall)
{
    constexpr uint32_t kAt = 0x20001110;
    for (uint32_t endian : {0u, 1u}) {
        SCOPED_TRACE(endian);
        Order(endian);
        PutCode(endian, kAt, {0x39, 0x10, 0x00, 0x02});
        ASSERT_EQ(SetPc(kAt), 0u);
        QMXDurra_STEP_DATA step{};
        ASSERT_EQ(host.STEP(&step), 0u);
        EXPECT_EQ(step.length, 3u);
        EXPECT_EQ(step.classCallOrBreak, 1u);
        EXPECT_EQ(step.classReturn, 0u);
    }
}

}  // namespace
