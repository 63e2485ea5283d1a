/*
 * Checks the framed commands of BootPYKA and the byte-wise commands of BootPYKB against a fake
 * link, without hardware. A test queues canned answers or plugs in the simulated low-power device,
 * calls a command function and compares the result code, the bytes sent and often the number of
 * reads. Frame and Join build the device's side separately from the code under test, so that a
 * framing mistake there cannot cancel itself out. Functions that read a status frame and then data
 * get both joined in one answer. The last test uses a link with a clock to deliver answers late or
 * twice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/Result.h"
#include "families/pyk/BootPYKA.h"
#include "families/pyk/BootPYKB.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "fakes/TimedLink.h"
#include "sim/PykLpSim.h"

namespace {

using Bytes = std::vector<u8>;

// An answer frame as the device sends it.
Bytes Frame(const Bytes& data, u8 end = 0x03)
{
    // LEN, data and SUM add up to 0 modulo 256; the 0x02 head and the end byte are not counted.
    // For the single byte 0x06 the sum is 1 + 6 = 7, so SUM is 0xF9 and the frame is 02 01 06 F9
    // 03. The cast also turns a length of 256 into 0.
    u8 sum = static_cast<u8>(data.size());
    for (u8 b : data) sum = static_cast<u8>(sum + b);
    Bytes f = {0x02, static_cast<u8>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(static_cast<u8>(0u - sum));
    f.push_back(end);
    return f;
}

// Puts several frames into one answer. The fake device speaks when the host sends a chunk, so a
// data frame that follows a status frame without another send must already be waiting behind it.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class BootPYKTest : public ::testing::Test {
protected:
    // The result code and its message live outside the fixture, so what an earlier test left there
    // is cleared first.
    void SetUp() override { SetResult(0); }

    // The device answers every chunk with the next canned answer.
    void Answers(std::vector<Bytes> answers)
    {
        // next_ is not touched here: a test that loads a new list after using up answers has to
        // set it back to 0, or the new list would be read from the old position.
        answers_ = std::move(answers);
        link.SetDevice([this](const Bytes&) {
            // Past the end of the list the device is silent, so an empty list makes a device that
            // does not answer.
            if (next_ >= answers_.size()) return Bytes{};
            return answers_[next_++];
        });
    }

    FakeClock clock;
    FakeLink link;
    std::vector<Bytes> answers_;
    size_t next_ = 0;
};

TEST_F(BootPYKTest, CommandFramesCarryLengthCommandDataAndTheirSum)
{
    Answers({Frame({0x06}), Frame({0x06})});
    ASSERT_EQ(BootPYKA::EraseBlock(&link, 0x012345), 0u);
    // The address follows the command low byte first, and LEN counts both, which makes 4. 04 + 22
    // + 45 + 23 + 01 is 0x8F, so SUM is 0x71.
    EXPECT_EQ(link.frames.at(0), (Bytes{0x01, 0x04, 0x22, 0x45, 0x23, 0x01, 0x71, 0x03}));
    // 255 data bytes and the command make 256, which goes out as 0.
    const Bytes id(255, 0x11);
    ASSERT_EQ(BootPYKA::CheckIDAuth(&link, id.data(), 255), 0u);
    const Bytes& f = link.frames.at(1);
    // 260 is head, LEN, command, 255 data bytes, SUM and end byte, so the indexes 1 to 258 below
    // run from LEN up to and including SUM.
    ASSERT_EQ(f.size(), 260u);
    EXPECT_EQ(f[1], 0x00);
    u8 sum = 0;
    for (size_t i = 1; i <= 258; ++i) sum = static_cast<u8>(sum + f[i]);
    EXPECT_EQ(sum, 0) << "LEN, command, data and SUM add up to 0";
    EXPECT_EQ(f.back(), 0x03);
    EXPECT_EQ(BootPYKA::CheckIDAuth(&link, id.data(), 256), 0xE2000001u);
    EXPECT_EQ(link.frames.size(), 2u) << "nothing sent for 256 data bytes";
}

TEST_F(BootPYKTest, DataFramesOf256BytesEndWith17ExceptTheLast)
{
    Answers({Frame({0x06, 0x06}), Frame({0x06, 0x06})});
    const Bytes block(256, 0xA5);
    ASSERT_EQ(BootPYKA::WriteData(&link, block.data(), 256, false, false), 0u);
    ASSERT_EQ(BootPYKA::WriteData(&link, block.data(), 256, true, false), 0u);
    EXPECT_EQ(link.frames[0][0], 0x02);
    EXPECT_EQ(link.frames[0][1], 0x00) << "256 written as 0";
    EXPECT_EQ(link.frames[0].back(), 0x17);
    EXPECT_EQ(link.frames[1].back(), 0x03);
    // Being the last frame does not excuse a short one: 255 bytes are refused before anything is
    // sent.
    EXPECT_EQ(BootPYKA::WriteData(&link, block.data(), 255, true, false), 0xE2000001u);
    EXPECT_EQ(link.frames.size(), 2u);
}

TEST_F(BootPYKTest, AnswerFramesAreCheckedBeforeTheirDataIsUsed)
{
    Bytes sig(22, 0x41);
    Bytes wrongSum = Frame(sig);
    wrongSum[wrongSum.size() - 2] ^= 0x01;
    // A sum that also counted the 0x02 head.
    Bytes headSummed = Frame(sig);
    // The counted bytes, 22 and 22 times 0x41, give 0xAC modulo 256, so the right SUM is 0x54 and
    // this one becomes 0x52.
    headSummed[headSummed.size() - 2] = static_cast<u8>(headSummed[headSummed.size() - 2] - 0x02);
    Bytes badEnd = Frame(sig);
    badEnd.back() = 0x04;
    Bytes badHead = Frame(sig);
    badHead[0] = 0x01;
    const struct {
        const char* what;
        Bytes answer;
        u32 result;
    } cases[] = {
        {"good, ending in 0x03", Frame(sig), 0},
        {"good, ending in 0x17", Frame(sig, 0x17), 0},
        {"wrong sum", wrongSum, 0xE300010C},
        {"sum over the head too", headSummed, 0xE300010C},
        {"wrong end byte", badEnd, 0xE300010C},
        {"wrong head", badHead, 0xE300010C},
        {"other length", Frame(Bytes(21, 0x41)), 0xE300010C},
    };
    for (const auto& c : cases) {
        // The acknowledge is good in each case, so the result depends on the second frame alone.
        // The 21-byte answer has a correct sum and end byte and fails on its length.
        Answers({Join({Frame({0x06}), c.answer})});
        next_ = 0;
        BootPYKA::SigData out;
        EXPECT_EQ(BootPYKA::GetSignature(&link, &out), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(out.bytes[0], 0x41) << c.what;
        }
    }
}

TEST_F(BootPYKTest, AnAnswerWithLengthZeroCarries256Bytes)
{
    Bytes data(256, 0x5A);
    Bytes f = Frame(data);
    // 256 does not fit the length byte and wraps to 0. Taking that as "no data" would leave the
    // bulk of the frame in the link, where the next command would find it.
    ASSERT_EQ(f[1], 0x00);
    Answers({Join({Frame({0x06}), f})});
    u16 sum = 0;
    EXPECT_EQ(BootPYKA::CheckSum(&link, 0, 0xFF, &sum), 0xE300010Cu) << "256 bytes where 2 were expected";
    EXPECT_EQ(link.reads, 4u) << "head and rest of each frame, the rest sized by the length byte";
}

TEST_F(BootPYKTest, StatusBytesBecomeResultCodesWithTheirDetail)
{
    // Status 0x1B depends on the command it answers: after 0x32 and 0xA2 it becomes 0xE100000F,
    // after 0x00 and 0x22 it becomes 0xE1000011. The status 0x99 gives 0xE1000001, a result no
    // other row has.
    const struct {
        u8 command;
        u8 status;
        u32 result;
    } cases[] = {
        {0x00, 0x06, 0},          {0x00, 0x04, 0xE1000003}, {0x00, 0x05, 0xE1000004}, {0x00, 0x07, 0xE1000004},
        {0x00, 0x15, 0xE1000004}, {0x00, 0x0F, 0xE1000010}, {0x00, 0x10, 0xE100000E}, {0x00, 0x1A, 0xE1000012},
        {0x32, 0x1B, 0xE100000F}, {0xA2, 0x1B, 0xE100000F}, {0x00, 0x1B, 0xE1000011}, {0x22, 0x1B, 0xE1000011},
        {0x00, 0x1C, 0xE1000011}, {0x00, 0x23, 0xE1000006}, {0x00, 0x24, 0xE1000007}, {0x00, 0x25, 0xE1000016},
        {0x00, 0x99, 0xE1000001},
    };
    for (const auto& c : cases) {
        Answers({Frame({c.status})});
        next_ = 0;
        u32 result = 0;
        // The detail text names the command byte, so a row has to go through a function that
        // really sends that byte.
        switch (c.command) {
        case 0x32: result = BootPYKA::BlankCheck(&link, 0, 0xFF, 1); break;
        case 0xA2: result = BootPYKA::SecurityRelease(&link); break;
        case 0x22: result = BootPYKA::EraseBlock(&link, 0x400); break;
        default: result = BootPYKA::Reset(&link); break;
        }
        EXPECT_EQ(result, c.result) << std::hex << int(c.command) << " " << int(c.status);
        char detail[64];
        snprintf(detail, sizeof detail, "Command: %02X, Response: %02X", c.command, c.status);
        EXPECT_EQ(GetResultInternalMessage(), detail);
    }
}

TEST_F(BootPYKTest, AddressesAbove24BitsAreRefusedBeforeSending)
{
    // 0x1000000 is the first address that no longer fits the three address bytes of a frame; cut
    // to 24 bits it would turn into address 0.
    EXPECT_EQ(BootPYKA::WriteCommand(&link, 0, 0x1000000), 0xE2000005u);
    EXPECT_EQ(BootPYKA::EraseBlock(&link, 0x1000000), 0xE2000005u);
    EXPECT_TRUE(link.frames.empty());
}

TEST_F(BootPYKTest, TheRateAnswerGivesTheFrequencyAfterTheStatus)
{
    Answers({Frame({0x06, 24, 0x5A, 0x77})});
    u8 mhz = 0, second = 0;
    ASSERT_EQ(BootPYKA::SetBaudrate(&link, 500000, 33, &mhz, &second), 0u);
    // 500000 goes out as rate code 2 and 33 as 0x21. 03 + 9A + 02 + 21 is 0xC0, which makes SUM
    // 0x40.
    EXPECT_EQ(link.frames[0], (Bytes{0x01, 0x03, 0x9A, 0x02, 0x21, 0x40, 0x03}));
    EXPECT_EQ(mhz, 24);
    EXPECT_EQ(second, 0x5A);

    // Both answers start with a good status, but the frequency and the byte after it are both
    // required. mhz has to stay 0, so that no frequency is taken from a refused answer.
    for (const Bytes& answer : {Frame({0x06}), Frame({0x06, 24})}) {
        Answers({answer});
        next_ = 0;
        mhz = 0;
        EXPECT_EQ(BootPYKA::SetBaudrate(&link, 115200, 33, &mhz, &second), 0xE300010Cu) << "too short for the frequency";
        EXPECT_EQ(mhz, 0);
    }
    // An error status is judged before the length: this answer is as short as the first one
    // refused above, yet the device's own error comes back.
    Answers({Frame({0x23})});
    next_ = 0;
    EXPECT_EQ(BootPYKA::SetBaudrate(&link, 1000000, 33, &mhz, &second), 0xE1000006u);
    const size_t sent = link.frames.size();
    EXPECT_EQ(BootPYKA::SetBaudrate(&link, 9600, 33, &mhz, &second), 0xE2000103u);
    EXPECT_EQ(link.frames.size(), sent);
}

TEST_F(BootPYKTest, ModeAutoDetectionTakesSilenceAsFFAndRestoresTheTimeout)
{
    link.timeout = 3000;
    u8 answer = 0;
    Answers({});
    EXPECT_EQ(BootPYKA::SetModeAutoDetect(&link, true, &answer), 0u);
    EXPECT_EQ(answer, 0xFF);
    EXPECT_EQ(link.sent, (Bytes{0x3A}));
    // The wait is cut to 20 for the mode byte and then put back, also when nothing was received;
    // otherwise later commands would run with the short timeout.
    EXPECT_EQ(link.timeouts, (std::vector<u32>{20, 3000}));
    // next_ is still 0 here, because the silent device used up no answer.
    Answers({{0x36}});
    EXPECT_EQ(BootPYKA::SetModeAutoDetect(&link, false, &answer), 0u);
    EXPECT_EQ(answer, 0x36);
    EXPECT_EQ(link.sent.back(), 0x00);
}

TEST_F(BootPYKTest, SecurityRecordsGoOutAndComeBackBitByBit)
{
    BootPYKA::SecuritySetting a;
    a.f0 = a.f2 = true;
    a.bootCluster = 0x05;
    a.windowStart = 0x0102;
    a.windowEnd = 0x0304;
    Answers({Frame({0x06}), Frame({0x06})});
    ASSERT_EQ(BootPYKA::SetSecurity(&link, a), 0u);
    // A flag that is set clears its bit: 0xED is 1110 1101, with bits 1 and 4 clear. The window
    // words follow low byte first. The record travels in a data frame of its own after the
    // command's acknowledge, hence two answers.
    EXPECT_EQ(link.frames[1], Join({{0x02, 0x08}, {0xED, 0x05, 0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF}, {0xFE, 0x03}}))
        << "F2 clears bit 1, F0 bit 4";

    // 0x7B is 0111 1011. The clear bits 2 and 7 are F1 and F3, while bits 1 and 4 are set and
    // leave F2 and F0 false.
    Answers({Join({Frame({0x06}), Frame({0x7B, 0x05, 0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF})})});
    next_ = 0;
    BootPYKA::SecuritySetting back;
    ASSERT_EQ(BootPYKA::GetSecurity(&link, &back), 0u);
    EXPECT_TRUE(back.f1 && back.f3);
    EXPECT_FALSE(back.f0 || back.f2);
    EXPECT_EQ(back.windowStart, 0x0102);
    EXPECT_EQ(back.windowEnd, 0x0304);

    BootPYKA::SecuritySettingProtC c;
    c.f1 = c.f3 = true;
    Answers({Frame({0x06})});
    next_ = 0;
    // This variant carries its record in the command frame, so one acknowledge is enough and the
    // data starts at index 3, behind head, LEN and command. F1 clears bit 2 of byte 0, F3 bit 0 of
    // byte 1.
    ASSERT_EQ(BootPYKA::SetSecurity_C(&link, c), 0u);
    EXPECT_EQ(Bytes(link.frames.back().begin() + 3, link.frames.back().begin() + 6), (Bytes{0xFB, 0xFE, 0xFF}));

    Answers({Join({Frame({0x06}), Frame({0xED, 0xE6, 0xFF})})});
    next_ = 0;
    bool readProtect = false, extra = false;
    // c still holds F1 from the write above, so the call has to clear flags as well as set them.
    // 0xE6 is 1110 0110: bit 0 clear is F3, bits 3 and 4 clear are the two separate outputs, and
    // bit 2 set leaves F4 false.
    ASSERT_EQ(BootPYKA::GetSecurity_C(&link, &c, &readProtect, &extra), 0u);
    EXPECT_TRUE(c.f0 && c.f2 && c.f3 && readProtect && extra);
    EXPECT_FALSE(c.f1 || c.f4);
}

TEST_F(BootPYKTest, WindowReadProtectionAndBtblsBytes)
{
    Answers({Frame({0x06}), Frame({0x06}), Frame({0x06})});
    ASSERT_EQ(BootPYKA::SetFSWSetting_C(&link, {0x104, 0x0FF, true, false}), 0u);
    // An address takes two bytes, the low eight bits and then bit 8 with the other bits set; a
    // flag clears bit 7 of the second byte. 0x104 with its flag is 04 7F, 0x0FF without one is FF
    // FE.
    EXPECT_EQ(Bytes(link.frames[0].begin() + 3, link.frames[0].begin() + 7), (Bytes{0x04, 0x7F, 0xFF, 0xFE}));
    ASSERT_EQ(BootPYKA::SetReadProtect_C(&link, {0x101, 0x1FF, true}), 0u);
    // Here the flag sits with the end address: 0x1FF becomes FF 7F, while 0x101 keeps bit 7 and
    // becomes 01 FF.
    EXPECT_EQ(Bytes(link.frames[1].begin() + 3, link.frames[1].begin() + 7), (Bytes{0x01, 0xFF, 0xFF, 0x7F}));
    ASSERT_EQ(BootPYKA::SetBTBLS(&link, 0x03, true), 0u);
    EXPECT_EQ(link.frames[2][3], 0xD3);

    Answers({Join({Frame({0x06}), Frame({0x04, 0x7F, 0xFF, 0xFE})}), Join({Frame({0x06}), Frame({0xD3})})});
    next_ = 0;
    BootPYKA::FAWSettingProtC w;
    ASSERT_EQ(BootPYKA::GetFSWSetting_C(&link, &w), 0u);
    EXPECT_EQ(w.start, 0x104);
    EXPECT_EQ(w.end, 0x0FF);
    EXPECT_TRUE(w.flagA);
    EXPECT_FALSE(w.flagB);
    u8 value = 0;
    bool flag = false;
    ASSERT_EQ(BootPYKA::GetBTBLS(&link, &value, &flag), 0u);
    EXPECT_EQ(value, 0x03);
    EXPECT_TRUE(flag);
}

TEST_F(BootPYKTest, DisablingSerialProgrammingExpectsTheDeviceToFallSilent)
{
    BootPYKA::SecuritySettingProtC c;
    c.f4 = true;
    link.timeout = 2500;
    Answers({});
    EXPECT_EQ(BootPYKA::SetSecurity_C(&link, c), 0u);
    EXPECT_EQ(link.frames[0][4], 0xFB) << "F4 clears bit 2 of byte 1";
    EXPECT_EQ(link.timeouts, (std::vector<u32>{1000, 2500}));
    Answers({Frame({0x06})});
    next_ = 0;
    EXPECT_EQ(BootPYKA::SetSecurity_C(&link, c), 0xE3000204u) << "an answer means the setting was not taken";
}

TEST_F(BootPYKTest, TheSumAndTheInternalVerifyStatus)
{
    Answers({Join({Frame({0x06}), Frame({0x34, 0x12})})});
    u16 sum = 0;
    ASSERT_EQ(BootPYKA::CheckSum(&link, 0x100, 0x1FF, &sum), 0u);
    EXPECT_EQ(sum, 0x1234);
    // The status comes after the last data frame, unasked.
    Answers({Join({Frame({0x06}), Frame({0x1C})})});
    next_ = 0;
    ASSERT_EQ(BootPYKA::Reset(&link), 0u);
    // Reset took the first of the two joined frames and left the second in the link, where it is
    // now picked up without a new command.
    EXPECT_EQ(BootPYKA::GetInternalVerifyStatus(&link, true), 0xE1000011u);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 41, Response: 1C");
}

class BootPYKBTest : public BootPYKTest {
protected:
    // The function captures the fixture, not a copy of lp, so a test may assign a fresh simulator
    // to lp while the link stays connected to it.
    void UseSim() { link.SetDevice([this](const Bytes& chunk) { return lp.Feed(chunk); }); }
    sim::PykLpSim lp;
};

TEST_F(BootPYKBTest, SizeBytesAreAcceptedOnlyAsPowersOfTwo)
{
    lp.modeByte = 0;
    for (u8 e : {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF, 0x00, 0x40, 0x3E, 0x80}) {
        sim::PykLpSim fresh;
        lp = fresh;
        lp.codeSizeByte = e;
        UseSim();
        ASSERT_TRUE(lp.Feed({0x00}).size() == 1);
        u32 size = 0;
        u16 crc = 0;
        // The size byte is the number of 256-byte units less one: 0x7F means 128 * 256 = 32768
        // bytes. 0x00 would be one unit and is refused all the same; the other three are not one
        // less than a power of two.
        const bool good = e != 0x00 && e != 0x40 && e != 0x3E && e != 0x80;
        EXPECT_EQ(BootPYKB::ChipCRC(&link, true, &size, &crc), good ? 0u : 0xE300010Du) << int(e);
        if (good) {
            EXPECT_EQ(size, (u32{e} + 1) * 256);
            EXPECT_EQ(crc, lp.Crc(true)) << "low byte first";
        } else {
            char detail[8];
            snprintf(detail, sizeof detail, "0x%02X", e);
            EXPECT_EQ(GetResultInternalMessage(), detail);
        }
    }
}

TEST_F(BootPYKBTest, ProgrammingSendsGroupsOfFourEachAcknowledged)
{
    lp.codeSizeByte = 0x00;  // the sim programs 256 bytes per area
    UseSim();
    lp.Feed({0x00});
    u32 size = 0;
    ASSERT_EQ(BootPYKB::ChipEPCommand(&link, true, &size), 0xE300010Du) << "0x00 is no size";
    lp = sim::PykLpSim();
    lp.codeSizeByte = 0x01;
    UseSim();
    lp.Feed({0x00});
    link.reads = 0;
    ASSERT_EQ(BootPYKB::ChipEPCommand(&link, true, &size), 0u);
    EXPECT_EQ(size, 512u);
    Bytes data(256);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i);
    link.reads = 0;
    ASSERT_EQ(BootPYKB::ChipEPData(&link, true, data.data(), 256, false), 0u);
    // 256 bytes are 64 groups of four, with one read for each group's acknowledge.
    EXPECT_EQ(link.reads, 64u);
    link.reads = 0;
    ASSERT_EQ(BootPYKB::ChipEPData(&link, true, data.data(), 256, true), 0u);
    EXPECT_EQ(link.reads, 65u) << "64 group acknowledges and the final one";
    // The second block lands behind the first, at 0x100. data[i] is i, so 0x1FF holds 0xFF and
    // 0x17F holds 0x7F.
    EXPECT_EQ(lp.Read(0x1FF), 0xFF);
    EXPECT_EQ(lp.Read(0x17F), 0x7F);
    // Six bytes cannot be split into whole groups of four.
    EXPECT_EQ(BootPYKB::ChipEPData(&link, true, data.data(), 6, true), 0xE2000001u);
}

TEST_F(BootPYKBTest, ARefusedGroupIsConvertedWithTheAreasCommand)
{
    lp.dataSizeByte = 0x01;
    lp.nackGroup = 2;
    UseSim();
    lp.Feed({0x00});
    u32 size = 0;
    ASSERT_EQ(BootPYKB::ChipEPCommand(&link, false, &size), 0u);
    const Bytes data(256, 0x11);
    EXPECT_EQ(BootPYKB::ChipEPData(&link, false, data.data(), 256, false), 0xE1000011u);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 63, Response: 1C");
}

TEST_F(BootPYKBTest, SetModeDiscardsTheAnswerAndTakesSilenceAsSuccess)
{
    Answers({});
    EXPECT_EQ(BootPYKB::SetMode(&link, true), 0u);
    EXPECT_EQ(link.sent, (Bytes{0x3A}));
    Answers({{0x06}});
    next_ = 0;
    EXPECT_EQ(BootPYKB::SetMode(&link, false), 0u);
}

}  // namespace

namespace {

// A command answered 0.3 s after the host gave up, or twice: the checksum
// after it is the device's own answer to the checksum.
TEST(BootPYKStaleTest, TheNextCommandGetsItsOwnAnswer)
{
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "late" : "twice");
        FakeClock clock;
        bool first = true;
        TimedLink link(clock, [&](const Bytes& chunk) -> std::vector<TimedLink::Answer> {
            const Bytes ack = Frame({0x06});
            // A stale 0x06 frame left in the link would pass for the checksum's acknowledge; the
            // real acknowledge, one byte long, would then be read where the two checksum bytes
            // belong.
            if (!first) return {{Join({ack, Frame({0x34, 0x12})}), 0}};
            first = false;
            if (late) return {{ack, link.GetTimeout() + 300}};
            return {{ack, 0}, {ack, 0}};
        });
        EXPECT_EQ(BootPYKA::EraseBlock(&link, 0x400), late ? qvlerr::TIMEOUT : 0u);
        // A second round shows that the first one left no frame behind that would shift the
        // exchange by one.
        for (int i = 0; i < 2; ++i) {
            u16 sum = 0;
            ASSERT_EQ(BootPYKA::CheckSum(&link, 0, 0x3FF, &sum), 0u) << i;
            EXPECT_EQ(sum, 0x1234) << i;
        }
    }
}

}  // namespace
