/*
 * Checks the BootHalcyra command functions at the level of bytes on the line, result codes and
 * output variables. Each test calls them on the fake link, whose device is the simulator until a
 * test replaces it with a canned reply, and then inspects what the link recorded and what the call
 * returned. Malformed replies come back as 0xE300010C, while a status sent by the device maps to a
 * code of its own. The last result and its detail text live outside the link, so some tests also
 * read them after the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/Result.h"
#include "families/halcyra/BootHalcyra.h"
#include "flashlib/families/halcyra/HalcyraFixture.h"

namespace {

using Bytes = std::vector<u8>;

class BootHalcyraTest : public HalcyraFixture {
protected:
    // The device answers every frame with these bytes.
    void Reply(const Bytes& answer)
    {
        // The lambda holds its own copy of the answer, because callers pass temporaries that are
        // gone by the time the link asks for a reply. From here on the simulator installed by
        // SetUp no longer sees the frames.
        link.SetDevice([answer](const Bytes&) { return answer; });
    }
};

// The length field counts the command plus its data, and the checksum brings the sum from the
// length onwards to zero modulo 256. For the baud rate, 115200 is 0x0001C200, so the length is 1 +
// 4 = 5, and 05 + 34 + 01 + C2 = FC leaves a checksum of 04.
TEST_F(BootHalcyraTest, FramesCrossTheLineByteForByte)
{
    struct Case {
        const char* what;
        u32 (*call)(AbstractDriver&);
        Bytes frame;
    } cases[] = {
        {"inquiry", [](AbstractDriver& l) { return BootHalcyra::Inquiry(l); }, {0x01, 0x00, 0x01, 0x00, 0xFF, 0x03}},
        {"baud rate 115200", [](AbstractDriver& l) { return BootHalcyra::SetBaudrate(l, 115200); },
         {0x01, 0x00, 0x05, 0x34, 0x00, 0x01, 0xC2, 0x00, 0x04, 0x03}},
        {"abort", [](AbstractDriver& l) { return BootHalcyra::AbortSendData(l); },
         {0x81, 0x00, 0x01, 0x93, 0x6C, 0x03}},
        {"erase", [](AbstractDriver& l) { return BootHalcyra::Erase(l, 0x800, 0xFFF); },
         {0x01, 0x00, 0x09, 0x12, 0, 0, 0x08, 0x00, 0, 0, 0x0F, 0xFF, 0xCF, 0x03}},
    };
    for (const Case& c : cases) {
        // All cases share one link, so frames of the previous case must go before the count of one
        // can hold.
        link.frames.clear();
        EXPECT_EQ(c.call(link), 0u) << c.what;
        ASSERT_EQ(link.frames.size(), 1u) << c.what;
        EXPECT_EQ(link.frames[0], c.frame) << c.what;
    }
}

// Several statuses can share a result, as 0xC1 and 0xC2 do, so the detail text is what still tells
// them apart. Status 0x00 gives success even inside an error reply, and the detail is set for it
// too.
TEST_F(BootHalcyraTest, ErrorRepliesMapTheirStatusToAResultWithTheCommandAndStatusAsDetail)
{
    struct Case {
        u8 status;
        u32 result;
    } cases[] = {{0x00, 0}, {0xC0, 0xE1000003}, {0xC1, 0xE1000004}, {0xC2, 0xE1000004}, {0xC3, 0xE100000D},
                 {0xD0, 0xE1000008}, {0xD4, 0xE1000009}, {0xDA, 0xE100000E}, {0xDB, 0xE1000007},
                 {0xDC, 0xE100000C}, {0xE1, 0xE1000012}, {0xE2, 0xE1000011}, {0xE7, 0xE100000A},
                 {0xC5, 0xE1000001}};
    for (const Case& c : cases) {
        Reply(sim::KindAError(0x00, c.status));
        EXPECT_EQ(BootHalcyra::Inquiry(link), c.result) << std::hex << int{c.status};
        EXPECT_EQ(GetResult(), c.result);
        char detail[64];
        snprintf(detail, sizeof detail, "Command: 00, Response: %02X", c.status);
        EXPECT_EQ(GetResultInternalMessage(), detail);
    }
    // The inquiry of a device that waits for its ID code.
    Reply({0x81, 0x00, 0x02, 0x80, 0xC3, 0xBB, 0x03});
    // The frame is spelled out here: 0x80 is command 0x00 with its top bit set, and 02 + 80 + C3 +
    // BB = 0x200 satisfies the checksum. The result equals the 0xC3 row of the table.
    EXPECT_EQ(BootHalcyra::Inquiry(link), 0xE100000Du);
}

TEST_F(BootHalcyraTest, CorruptRepliesAreDataErrors)
{
    // An answer without data is six bytes long, which puts the checksum at index 4 and the end
    // byte at index 5. Each copy below spoils exactly one byte.
    const Bytes good = sim::KindAAnswer(0x00, {});
    Bytes badStart = good, badSum = good, badEnd = good;
    badStart[0] = 0x01;
    badSum[4] ^= 1;
    badEnd[5] = 0x17;
    for (const Bytes& reply : {badStart, badSum, badEnd}) {
        Reply(reply);
        EXPECT_EQ(BootHalcyra::Inquiry(link), 0xE300010Cu);
    }
}

TEST_F(BootHalcyraTest, AnAnnouncedLengthAbove1025EndsAfterTheFirstSixBytes)
{
    // The length bytes 04 02 announce 1026, one more than a command plus 1024 data bytes. The
    // single read shows that the call gives up without waiting for the announced remainder.
    Reply({0x81, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(BootHalcyra::Inquiry(link), 0xE300010Cu);
    EXPECT_EQ(link.reads, 1u);
}

TEST_F(BootHalcyraTest, AReplyOfLengthOneIsCompleteAfterItsFirstSixBytes)
{
    Reply(sim::KindAAnswer(0x00, {}));
    EXPECT_EQ(BootHalcyra::Inquiry(link), 0u);
    EXPECT_EQ(link.reads, 1u);
}

// The two forms have different lengths: 13 data bytes are refused for the standard signature and
// 12 for the RISC-V one. The value 77 is a marker that a partial decode would overwrite.
TEST_F(BootHalcyraTest, ASignatureOfTheWrongLengthLeavesTheRecordUntouched)
{
    BootHalcyra::Signature s;
    s.clockFrequency = 77;
    Reply(sim::KindAAnswer(0x3A, Bytes(13, 1)));
    EXPECT_EQ(BootHalcyra::GetSignature(link, &s), 0xE300010Cu);
    EXPECT_EQ(s.clockFrequency, 77u);
    Reply(sim::KindAAnswer(0x3A, Bytes(12, 1)));
    EXPECT_EQ(BootHalcyra::GetSignature_RISCV(link, &s), 0xE300010Cu);
    EXPECT_EQ(s.clockFrequency, 77u);
}

TEST_F(BootHalcyraTest, SignaturesAndAreaRecordsAreDecodedBigEndian)
{
    sim.longSignature = true;
    sim.clockFrequency = 0x01E84800;
    BootHalcyra::Signature s;
    ASSERT_EQ(BootHalcyra::GetSignature_RISCV(link, &s), 0u);
    EXPECT_EQ(s.clockFrequency, 0x01E84800u);
    EXPECT_EQ(s.secondWord, 0x12345678u);
    EXPECT_EQ(s.areaCount, 2);
    EXPECT_EQ(s.deviceType, 1);
    // The long form carries three version bytes. The short form below carries two, and the third
    // is then expected to be 0.
    EXPECT_EQ(Bytes(s.firmwareVersion, s.firmwareVersion + 3), (Bytes{2, 5, 7}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.deviceName), 10), "HALCYRA-H7");
    EXPECT_EQ(Bytes(s.deviceCode, s.deviceCode + 16), Bytes(16, 0xA5));

    sim.longSignature = false;
    BootHalcyra::Signature shortForm;
    // The short form brings no name, so this marker must be cleared by the call; otherwise a
    // reused record would show the name of an earlier device.
    shortForm.deviceName[0] = 'x';
    ASSERT_EQ(BootHalcyra::GetSignature(link, &shortForm), 0u);
    EXPECT_EQ(Bytes(shortForm.firmwareVersion, shortForm.firmwareVersion + 3), (Bytes{2, 5, 0}));
    EXPECT_EQ(shortForm.deviceName[0], 0);

    BootHalcyra::AreaInfo a{};
    ASSERT_EQ(BootHalcyra::GetAreaInfo(link, 1, &a), 0u);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.startAddress, 0x01000000u);
    // End addresses are inclusive: this area has 0x1FFF + 1 = 0x2000 bytes.
    EXPECT_EQ(a.endAddress, 0x01001FFFu);
    EXPECT_EQ(a.eraseUnit, 0x400u);
    EXPECT_EQ(a.writeUnit, 4u);
    EXPECT_EQ(link.frames.back(), (Bytes{0x01, 0x00, 0x02, 0x3B, 0x01, 0xC2, 0x03}));
}

TEST_F(BootHalcyraTest, WriteDataCarriesAtMost1024Bytes)
{
    const Bytes data(1025, 0x5A);
    EXPECT_EQ(BootHalcyra::WriteData(link, 1025, data.data()), 0xE2000001u);
    // The length is refused before anything goes out, so the device never sees part of an
    // oversized block.
    EXPECT_TRUE(link.sent.empty());
    Reply(sim::KindAAnswer(0x13, {}));
    EXPECT_EQ(BootHalcyra::WriteData(link, 1024, data.data()), 0u);
    ASSERT_EQ(link.frames.size(), 1u);
    // 1024 data bytes plus start byte, two length bytes, command, checksum and end byte make 1030.
    EXPECT_EQ(link.frames[0].size(), 1030u);
    EXPECT_EQ(link.frames[0][0], 0x81);
}

TEST_F(BootHalcyraTest, AReadOf2048BytesAsksOnceForTheSecondBlock)
{
    for (u32 a = 0; a < 2048; ++a) sim.memory[0x400 + a] = static_cast<u8>(a * 7);
    Bytes buffer(2048);
    // 0x400 to 0xBFF is 0x800 = 2048 bytes, two full blocks. The request brings the first, and one
    // short data frame asks for the second; no frame follows the last block.
    ASSERT_EQ(BootHalcyra::Read(link, 0x400, 0xBFF, buffer.data()), 0u);
    ASSERT_EQ(link.frames.size(), 2u);
    EXPECT_EQ(link.frames[0], (Bytes{0x01, 0x00, 0x09, 0x15, 0, 0, 0x04, 0x00, 0, 0, 0x0B, 0xFF, 0xD4, 0x03}));
    EXPECT_EQ(link.frames[1], (Bytes{0x81, 0x00, 0x02, 0x15, 0x00, 0xE9, 0x03}));
    for (u32 a = 0; a < 2048; ++a) ASSERT_EQ(buffer[a], static_cast<u8>(a * 7)) << a;
}

TEST_F(BootHalcyraTest, AReadBlockBeyondTheRangeOrWithoutDataIsADataError)
{
    // A 16-byte request answered with 17 bytes: nothing lands past the buffer.
    Bytes buffer(17, 0xEE);
    Reply(sim::KindAAnswer(0x15, Bytes(17, 0x11)));
    EXPECT_EQ(BootHalcyra::Read(link, 0, 15, buffer.data()), 0xE300010Cu);
    EXPECT_EQ(buffer[16], 0xEE);
    // A block without data would be asked for again and again.
    Reply(sim::KindAAnswer(0x15, {}));
    link.frames.clear();
    EXPECT_EQ(BootHalcyra::Read(link, 0, 15, buffer.data()), 0xE300010Cu);
    // One frame means the read stopped at the empty block and did not ask for another.
    EXPECT_EQ(link.frames.size(), 1u);
}

TEST_F(BootHalcyraTest, AFailedReadBlockNamesTheReadCommand)
{
    sim.readBlock = 8;
    sim.failWith[0x15] = 0xD0;
    Bytes buffer(16);
    EXPECT_EQ(BootHalcyra::Read(link, 0, 15, buffer.data()), 0xE1000008u);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 15, Response: D0");
}

TEST_F(BootHalcyraTest, AbortingSucceedsEvenWhenTheDeviceStaysSilent)
{
    // With no device behind the link there is no answer at all, and neither the returned code nor
    // the stored result may show that as an error.
    link.SetDevice(nullptr);
    EXPECT_EQ(BootHalcyra::AbortSendData(link), 0u);
    EXPECT_EQ(GetResult(), 0u);
}

TEST_F(BootHalcyraTest, TheCrcIsTheDevicesBigEndianWord)
{
    Reply(sim::KindAAnswer(0x18, {0xDE, 0xAD, 0xBE, 0xEF}));
    u32 crc = 0;
    ASSERT_EQ(BootHalcyra::CheckCRC(link, 0x10, 0x1F, &crc), 0u);
    EXPECT_EQ(crc, 0xDEADBEEFu);
    Reply(sim::KindAAnswer(0x18, {0xDE, 0xAD, 0xBE}));
    // The marker shows that a three-byte answer leaves the caller's variable alone.
    crc = 1;
    EXPECT_EQ(BootHalcyra::CheckCRC(link, 0x10, 0x1F, &crc), 0xE300010Cu);
    EXPECT_EQ(crc, 1u);
}

}  // namespace
