/*
 * Drives the debug port exports (JTAG clock, scans, scan access registers and channel bytes)
 * against a simulated port. A test plants replies in the fields of port, calls an export, and
 * compares its result, the bytes it returned and the parameters found in the log. Several tests
 * expect an empty log without clearing it first, so they depend on a SetUp that leaves none of its
 * own traffic there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"
#include "sim/emu/DebugPortSim.h"

namespace {

class DebugPortSession : public RunSession {
protected:
    void SetUp() override
    {
        // Installed before the base SetUp, so the port is already in place for anything that
        // set-up sends.
        port.Install(sim);
        RunSession::SetUp();
    }
    // Parameters of the last command with this word.
    std::vector<uint8_t> Params(uint16_t word) const
    {
        // Searches from the newest entry back, so an earlier command with the same word does not
        // hide the latest one.
        for (auto it = sim.log.rbegin(); it != sim.log.rend(); ++it) {
            if (it->word == word) {
                return it->params;
            }
        }
        // A fatal assertion needs a void function, so this records the failure and returns an
        // empty vector. Callers that index the result rely on the command having been sent.
        ADD_FAILURE() << "no command " << std::hex << word;
        return {};
    }
    emusim::DebugPortTarget port;
};

TEST_F(DebugPortSession, JtagClockLimitDependsOnTheEmulatorAndTheRunState)
{
    EXPECT_EQ(host.SetJTAGCLK(13), 0u);
    uint8_t code = 0;
    EXPECT_EQ(host.GetJTAGCLK(&code), 0u);
    EXPECT_EQ(code, 13);
    EXPECT_EQ(host.SetJTAGCLK(14), 0x01000000u);

    sim.type = 4;
    // The host has to read the emulator information again to learn of the new type. The limit then
    // drops: code 13, accepted before, is refused, while 10 still passes.
    QMXDurra_EINF_DATA einf{};
    ASSERT_EQ(host.GetEINF(&einf), 0u);
    sim.log.clear();
    EXPECT_EQ(host.SetJTAGCLK(13), 0x01000000u);
    EXPECT_EQ(host.SetJTAGCLK(10), 0u);
    EXPECT_EQ(port.jtagClock, 10);

    ASSERT_EQ(host.GO(0, kRam), 0u);
    sim.log.clear();
    // Code 5 is within the limit, so the refusal comes from the running program. It has its own
    // result code, and no clock command goes out.
    EXPECT_EQ(host.SetJTAGCLK(5), 0x02000000u);
    EXPECT_EQ(Count(0x2890), 0u);
}

// The scan word travels little-endian in the buffer and big-endian on the
// wire; the emulator's word comes back into the same four bytes.
TEST_F(DebugPortSession, ScansRoundTripTheirWord)
{
    struct Case {
        const char* name;
        uint16_t word;
        decltype(&QMXORVCmd_DR) dr;
    };
    port.scanOut = 0xA1B2C3D4;
    // The last two bytes lie beyond the scan word and must come back unchanged.
    uint8_t data[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    ASSERT_EQ(host.IR(8, data), 0u);
    // Even an 8-bit scan sends the whole word: bytes 11 22 33 44 are the value 0x44332211, sent
    // high byte first after the count.
    EXPECT_EQ(Params(0x28F5), (std::vector<uint8_t>{8, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 6), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x55, 0x66}));

    for (const Case& c : {Case{"data register", 0x28F6, host.DR}, Case{"data register read", 0x28FB, host.GetDR}}) {
        SCOPED_TRACE(c.name);
        uint8_t d[4] = {1, 2, 3, 4};
        ASSERT_EQ(c.dr(32, d, 0), 0u);
        EXPECT_EQ(Params(c.word), (std::vector<uint8_t>{32, 4, 3, 2, 1}));
        // 0xD4 is the low byte of scanOut, which comes first in the buffer.
        EXPECT_EQ(d[0], 0xD4);
    }
}

// A scan of up to 1024 bits goes out with the low byte of its count and the
// first four data bytes; one more bit is refused before any traffic.
TEST_F(DebugPortSession, ScanCountsUpTo1024BitsGoOutAsTheirLowByte)
{
    for (uint32_t bits : {33u, 1024u}) {
        SCOPED_TRACE(bits);
        // Params would otherwise find the command of the previous pass if this one sent none.
        sim.log.clear();
        uint8_t data[4] = {1, 2, 3, 4};
        ASSERT_EQ(host.IR(bits, data), 0u);
        ASSERT_EQ(host.DR(bits, data, 0), 0u);
        ASSERT_EQ(host.GetDR(bits, data, 0), 0u);
        for (uint16_t word : {0x28F5, 0x28F6, 0x28FB}) {
            // 33 goes out as 33, but 1024 is 0x400 and goes out as 0.
            EXPECT_EQ(Params(word)[0], uint8_t(bits)) << std::hex << word;
        }
    }
    sim.log.clear();
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(host.IR(1025, data), 0x01000000u);
    EXPECT_EQ(host.DR(1025, data, 0), 0x01000000u);
    EXPECT_EQ(host.GetDR(1025, data, 0), 0x01000000u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(host.IR(8, nullptr), 0x01000000u);
    EXPECT_TRUE(sim.log.empty());
}

TEST_F(DebugPortSession, AFailedWordReadEndsTheExchangeAndLeavesTheCallersValue)
{
    // The short reply makes the read of the emulator's word fail. The buffer must then keep its
    // old bytes, not part of a word.
    port.shortWordReply = true;
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(host.IR(8, data), 0x7F000000u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(DebugPortSession, AFailedGemdReadLeavesTheCallersValue)
{
    port.shortWordReply = true;
    uint32_t value = 0x5A5A5A5A;
    EXPECT_EQ(host.GEMD(&value), 0x7F000000u);
    EXPECT_EQ(value, 0x5A5A5A5Au);
}

TEST_F(DebugPortSession, EmulatorScanRequestsAreFramedAsGiven)
{
    const uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
    ASSERT_EQ(host.SEMC(2, words), 0u);
    // One byte of count, then each word with its high byte first.
    EXPECT_EQ(Params(0x28F7), (std::vector<uint8_t>{2, 1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));
    ASSERT_EQ(host.MAST(), 0u);
    EXPECT_EQ(Count(0x28F8), 1u);
    ASSERT_EQ(host.SEMP(0x11223344), 0u);
    EXPECT_EQ(Params(0x28FA), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    port.gemd = 0xCAFEF00D;
    uint32_t value = 0;
    ASSERT_EQ(host.GEMD(&value), 0u);
    EXPECT_EQ(value, 0xCAFEF00Du);
}

TEST_F(DebugPortSession, ScanAccessRegistersHaveTheirOwnNumberRanges)
{
    struct Case {
        uint8_t number;
        uint32_t set;
        uint32_t get;
    };
    // The numbers lie on both sides of each limit: SetSAR takes 132 to 143 and GetSAR takes 192 to
    // 207, so none of them is accepted by both.
    const Case cases[] = {{131, 0x01000000, 0x01000000}, {132, 0, 0x01000000}, {143, 0, 0x01000000},
                          {144, 0x01000000, 0x01000000}, {191, 0x01000000, 0x01000000}, {192, 0x01000000, 0},
                          {207, 0x01000000, 0}, {208, 0x01000000, 0x01000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.number));
        uint32_t value = 0;
        EXPECT_EQ(host.SetSAR(c.number, 2, 0x12345678), c.set);
        EXPECT_EQ(host.GetSAR(c.number, 2, &value), c.get);
    }
    ASSERT_EQ(host.SetSAR(140, 1, 0xAABBCCDD), 0u);
    // The wire order differs from the argument order: the second argument goes first, then the
    // register number, then the value with its high byte first.
    EXPECT_EQ(Params(0x2842), (std::vector<uint8_t>{1, 140, 0xAA, 0xBB, 0xCC, 0xDD}));
    port.sar[200] = 0x01020304;
    uint32_t value = 0;
    ASSERT_EQ(host.GetSAR(200, 0, &value), 0u);
    EXPECT_EQ(Params(0x2843), (std::vector<uint8_t>{0, 200}));
    EXPECT_EQ(value, 0x01020304u);
}

TEST_F(DebugPortSession, ChannelBytesRoundTrip)
{
    const std::vector<uint8_t> sent = {9, 8, 7, 6, 5};
    const QMXORV_E2C_DATA out{1, uint32_t(sent.size()), sent.data()};
    ASSERT_EQ(host.SetE2C(&out), 0u);
    EXPECT_EQ(port.e2c, sent);
    const std::vector<uint8_t> header = Params(0x2849);
    // The count is a big-endian long word in bytes 4 to 7. The mode, 1, does not appear in these
    // eight bytes.
    EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.begin() + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 5}));

    port.c2e = {0xAB, 0xCD, 0xEF};
    // Three bytes are asked for, so the 0x77 behind them must survive.
    uint8_t got[4] = {0, 0, 0, 0x77};
    const QMXORV_C2E_DATA in{1, 3};
    ASSERT_EQ(host.GetC2E(&in, got), 0u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0xAB, 0xCD, 0xEF, 0x77}));
    EXPECT_EQ(Params(0x2848), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 3}));

    // With a count of zero, a null buffer is accepted.
    const QMXORV_C2E_DATA none{1, 0};
    EXPECT_EQ(host.GetC2E(&none, nullptr), 0u);
    ASSERT_EQ(host.ClrC2EE2C(), 0u);
    EXPECT_EQ(Params(0x284A), (std::vector<uint8_t>{0, 0, 0, 2}));
}

TEST_F(DebugPortSession, ChannelRequestsOutsideModeOneOrLongerThan256BytesAreRefused)
{
    // Larger than the longest request below, so 257 is refused for its count and not for want of
    // room.
    uint8_t buffer[300] = {};
    const QMXORV_C2E_DATA cases[] = {{1, 257}, {2, 1}, {0, 1}};
    for (const QMXORV_C2E_DATA& c : cases) {
        EXPECT_EQ(host.GetC2E(&c, buffer), 0x01000000u);
        const QMXORV_E2C_DATA w{c.mode, c.count, buffer};
        EXPECT_EQ(host.SetE2C(&w), 0x01000000u);
    }
    EXPECT_EQ(host.GetC2E(nullptr, buffer), 0x01000000u);
    EXPECT_TRUE(sim.log.empty());
    // 256 is the largest count accepted. The call stands after the log check because it is not one
    // of the refusals that must stay silent.
    const QMXORV_C2E_DATA full{1, 256};
    EXPECT_EQ(host.GetC2E(&full, buffer), 0u);
}

TEST_F(DebugPortSession, FlashCacheClearSendsNothingAndABlockEraseWithNothingMarkedSucceeds)
{
    EXPECT_EQ(host.FCCLR(), 0u);
    // Checked before FBER is called, so the test says nothing about the traffic of the block
    // erase.
    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(host.FBER(), 0u);
}

}  // namespace
