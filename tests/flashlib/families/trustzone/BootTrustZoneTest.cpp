/*
 * Checks the layer that turns boot commands into frames and device answers into host values, for
 * three device variants. The link keeps each raw frame, while FramesOf gives the payloads the
 * simulator received for one command. Tests steer the device through answersOverride for the data
 * it returns and errorStatus for the status it reports. Where an argument must be refused, the
 * frame count is taken before the call and compared afterwards to show that nothing was sent.
 */
#include <gtest/gtest.h>

#include <vector>

#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/BootORVPZ.h"
#include "flashlib/families/trustzone/TzFixture.h"

namespace {

using Bytes = std::vector<u8>;

using BootLYXTZTest = TzFixture;
using BootLYXTZ_BTest = TzFixtureB;
using BootORVPZTest = TzFixtureP;

// The command frame 01 LL LL cmd data sum 03 as the device must see it.
Bytes CommandFrame(u8 command, const Bytes& data)
{
    // An answer and a command differ here only in the first byte. It can be replaced without a new
    // sum because the sum starts at the length bytes.
    Bytes frame = sim::KindAAnswer(command, data);
    frame[0] = 0x01;
    return frame;
}

TEST_F(BootLYXTZTest, RequestBytesOfCommandsWithFixedFields)
{
    const Bytes key(16, 0x4B);
    u32 value = 0;
    ASSERT_EQ(BootLYXTZ::SetArcConfig(&link, 0x12345678), 0u);
    // This value travels with its lowest byte first, unlike the other multi-byte fields in this
    // test, which go highest byte first.
    EXPECT_EQ(link.frames.back(), CommandFrame(0x4C, {0x78, 0x56, 0x34, 0x12}));
    for (auto [flag, mode] : {std::pair<bool, u8>{true, 0x00}, {false, 0xFF}}) {
        ASSERT_EQ(BootLYXTZ::Write_OemRootKey(&link, 2, flag, key.data(), 16), 0u);
        // The key follows in a data frame of its own, so the command is the last frame but one.
        // The flag is sent inverted: true as 0x00, false as 0xFF.
        EXPECT_EQ(link.frames[link.frames.size() - 2], CommandFrame(0x2E, {0x02, mode}));
        EXPECT_EQ(FramesOf(0x2E).back().payload, key);
    }
    // The first byte depends on the first length: 0xFF when it is zero, 0x02 otherwise. Both
    // lengths follow as two bytes each, so 3 and 7 become 00 03 00 07. The result is ignored
    // because only the request matters here.
    for (auto [length1, kind] : {std::pair<u16, u8>{0, 0xFF}, {3, 0x02}}) {
        BootLYXTZ::CheckCodeCertificate(&link, length1, 7, &value);
        EXPECT_EQ(link.frames.back(), CommandFrame(0x27, {kind, 0x00, static_cast<u8>(length1), 0x00, 0x07}));
    }
    ASSERT_EQ(BootLYXTZ::SetBoundary(&link, 1, 0x0203, 3, 4, 0xFFFF), 0u);
    EXPECT_EQ(link.frames.back(), CommandFrame(0x4E, {0, 1, 2, 3, 0, 3, 0, 4, 0xFF, 0xFF}));
    EXPECT_EQ(device.boundary, (std::array<u16, 5>{1, 0x0203, 3, 4, 0xFFFF}));
    // One frame is spelled out by hand, since CommandFrame relies on the simulator's own builder.
    // The length 5 counts the command and four data bytes. The bytes from the length to the data
    // add up to 0x165, and the sum byte 0x9B brings the low byte to zero: 0x65 + 0x9B = 0x100.
    EXPECT_EQ(link.frames.front(), (Bytes{0x01, 0x00, 0x05, 0x4C, 0x78, 0x56, 0x34, 0x12, 0x9B, 0x03}));
}

TEST_F(BootLYXTZTest, AnswersDecodedIntoHostOrder)
{
    device.answersOverride[0x4D] = {0x78, 0x56, 0x34, 0x12};
    u32 arc = 0;
    ASSERT_EQ(BootLYXTZ::GetArcConfig(&link, &arc), 0u);
    EXPECT_EQ(arc, 0x12345678u);

    for (auto [stored, expected] : {std::pair<bool, bool>{true, true}, {false, false}}) {
        device.parameters[3] = stored;
        // Starting from the opposite value makes the test fail if GetParameter leaves its output
        // untouched.
        bool set = !expected;
        ASSERT_EQ(BootLYXTZ::GetParameter(&link, 3, &set), 0u);
        EXPECT_EQ(set, expected);
    }
    device.answersOverride[0x52] = {0x01};  // any byte but 0x00 is "not set"
    bool set = true;
    ASSERT_EQ(BootLYXTZ::GetParameter(&link, 3, &set), 0u);
    EXPECT_FALSE(set);

    device.maxBaudrate = 1000000;
    device.bootCode = 5;
    BootLYXTZ::Signature signature;
    ASSERT_EQ(BootLYXTZ::GetSignature(&link, &signature), 0u);
    EXPECT_EQ(signature.maxBaudrate, 1000000u);
    EXPECT_EQ(signature.areaCount, 2);
    EXPECT_EQ(signature.bootCode, 5);
    EXPECT_EQ(Bytes(signature.version, signature.version + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(signature.deviceId, signature.deviceId + 16), device.deviceId);

    BootLYXTZ::AreaInfo area;
    ASSERT_EQ(BootLYXTZ::GetAreaInfo(&link, 1, &area), 0u);
    EXPECT_EQ(area.kind, 0x10);
    EXPECT_EQ(area.startAddress, 0x08000000u);
    EXPECT_EQ(area.endAddress, 0x08001FFFu);
    EXPECT_EQ(area.eraseUnit, 0x40u);
    EXPECT_EQ(area.sumUnit, 0x40u);
}

TEST_F(BootLYXTZTest, AuthenticationResponseIsPaddedToOneBlock)
{
    const Bytes response(16, 0x3C);
    BootLYXTZ::Auth_Response(&link, response.data(), 16);
    Bytes expected = response;
    expected.resize(32, 0xFF);
    ASSERT_EQ(device.responses.size(), 1u);
    EXPECT_EQ(device.responses[0], expected);
    // Data frames start with 0x81, command frames with 0x01.
    EXPECT_EQ(link.frames.back()[0], 0x81);

    const size_t sent = link.frames.size();
    // One byte more than the 32-byte block: refused without sending a frame.
    const Bytes tooLong(33, 0);
    EXPECT_EQ(BootLYXTZ::Auth_Response(&link, tooLong.data(), 33), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link.frames.size(), sent);
}

TEST_F(BootLYXTZTest, VersionOneSecureFactoryRecordIsCutIntoItsFrames)
{
    Bytes record(268);
    // Each byte holds its own offset modulo 256, so a payload shows which part of the record it
    // was cut from.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<u8>(i);
    // The bytes at offsets 139 and 191 each switch on one optional frame, giving 3, 4 or 5 frames.
    // Neither offset lies in a range compared below, so changing them does not disturb the
    // expected payloads.
    for (auto [flag139, flag191, frames] : {std::tuple<u8, u8, size_t>{0, 0, 3}, {1, 0, 4}, {1, 1, 5}}) {
        record[139] = flag139;
        record[191] = flag191;
        device.received.clear();
        ASSERT_EQ(BootLYXTZ::EncryptedWriteCommandV1(&link, 268, record.data()), 0u);
        const auto sent = FramesOf(0x1A);
        ASSERT_EQ(sent.size(), frames);
        EXPECT_FALSE(sent[0].data);
        // The first 8 bytes of the record are not part of this payload. It covers offsets 8 to 91,
        // which is 84 bytes, and goes out as the command frame.
        EXPECT_EQ(sent[0].payload, Bytes(record.begin() + 8, record.begin() + 92));
        EXPECT_EQ(sent[1].payload, Bytes(record.begin() + 92, record.begin() + 136));
        EXPECT_EQ(sent.back().payload, Bytes(record.begin() + 240, record.end()));
        if (frames == 5) {
            // With both optional frames present, the 48 bytes from offset 192 come just before the
            // closing 28 bytes.
            EXPECT_EQ(sent[3].payload, Bytes(record.begin() + 192, record.begin() + 240));
        }
    }
    const size_t before = link.frames.size();
    EXPECT_EQ(BootLYXTZ::EncryptedWriteCommandV1(&link, 92, record.data()), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(GetResultInternalMessage(), "Unsupported sfp header size");
    // The size that version one accepts is refused by version two.
    EXPECT_EQ(BootLYXTZ::EncryptedWriteCommandV2(&link, 268, record.data()), qvlerr::INVALID_ARGUMENT);
    // The limit is 1040 bytes. This is one more, and the same buffer is sent below at exactly the
    // limit.
    const Bytes big(1041, 0);
    EXPECT_EQ(BootLYXTZ::EncryptedWriteData(&link, 1041, big.data()), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(GetResultInternalMessage(), "Invalid data size detected in EncryptedWriteData");
    EXPECT_EQ(link.frames.size(), before);
    ASSERT_EQ(BootLYXTZ::EncryptedWriteData(&link, 1040, big.data()), 0u);
    EXPECT_EQ(FramesOf(0x1A).back().payload.size(), 1040u);
}

TEST_F(BootLYXTZTest, DataSplitIntoFramesOrRefusedBeforeSending)
{
    // 2049 bytes split into 1024, 1024 and 1. Together with the command frame that makes four
    // frames.
    const Bytes key(2049, 0x11);
    ASSERT_EQ(BootLYXTZ::Write_UserKey(&link, 0x01020304, 7, 2049, key.data()), 0u);
    auto sent = FramesOf(0x2A);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].payload, (Bytes{1, 2, 3, 4, 7}));
    EXPECT_EQ(sent[1].payload.size(), 1024u);
    EXPECT_EQ(sent[3].payload.size(), 1u);

    // A key of exactly one frame goes in that frame alone: the command carries no length.
    device.received.clear();
    ASSERT_EQ(BootLYXTZ::Write_UserKey(&link, 1, 7, 1024, key.data()), 0u);
    ASSERT_EQ(FramesOf(0x2A).size(), 2u);

    device.received.clear();
    ASSERT_EQ(BootLYXTZ::Write_UserKey(&link, 1, 7, 0, nullptr), 0u);
    sent = FramesOf(0x2A);
    ASSERT_EQ(sent.size(), 2u);  // an empty key still sends one empty frame
    EXPECT_TRUE(sent[1].data);
    EXPECT_TRUE(sent[1].payload.empty());

    device.received.clear();
    ASSERT_EQ(BootLYXTZ::ExternalFlashSetting(&link, 3, false, 0, nullptr), 0u);
    ASSERT_EQ(FramesOf(0x36).size(), 1u);
    // With no data this command stands alone, unlike the empty key above. The flag false is sent
    // as 0x01, and the last four bytes are the length.
    EXPECT_EQ(FramesOf(0x36)[0].payload, (Bytes{3, 0x01, 0, 0, 0, 0}));

    const size_t before = link.frames.size();
    const Bytes big(1025, 0);
    EXPECT_EQ(BootLYXTZ::Write_Key(&link, 1, big.data(), 1025), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(BootLYXTZ::Write_OemRootKey(&link, 0, true, big.data(), 1025), qvlerr::INVALID_ARGUMENT);
    // The two parts share one data frame, so their sum counts: 1000 + 25 is one byte over 1024.
    // The 1000 + 24 further down just fits.
    EXPECT_EQ(BootLYXTZ::UpdateCodeCertificate(&link, 1, big.data(), 1000, big.data(), 25), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(BootLYXTZ::SetSipFlashVarious(&link, 17, 255, big.data()), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(BootLYXTZ::GetLockBit(&link, nullptr), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link.frames.size(), before);

    ASSERT_EQ(BootLYXTZ::UpdateCodeCertificate(&link, 1, big.data(), 1000, big.data(), 24), 0u);
    sent = FramesOf(0x26);
    ASSERT_EQ(sent.size(), 2u);
    // The two lengths as two bytes each: 1000 is 0x03E8 and 24 is 0x0018.
    EXPECT_EQ(sent[0].payload, (Bytes{1, 0x03, 0xE8, 0x00, 0x18}));
    EXPECT_EQ(sent[1].payload.size(), 1024u);
}

TEST_F(BootLYXTZTest, SipFlashAnswerLargerThanTheBufferIsRefused)
{
    // Eight bytes arrive for a buffer of four. The call must fail before copying, so the buffer
    // keeps its zeros. With room for eight the same answer is accepted and counted.
    device.answersOverride[0x39] = Bytes(8, 0x77);
    Bytes buffer(4, 0x00);
    u32 count = 99;
    EXPECT_EQ(BootLYXTZ::GetSipFlashVarious(&link, 17, 4, buffer.data(), &count), qvlerr::INVALID_SIZE);
    EXPECT_EQ(GetResultInternalMessage(), "Invalid data size detected in GetSipFlashVarious");
    EXPECT_EQ(buffer, Bytes(4, 0x00));
    buffer.resize(8);
    ASSERT_EQ(BootLYXTZ::GetSipFlashVarious(&link, 17, 8, buffer.data(), &count), 0u);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(buffer, Bytes(8, 0x77));
}

TEST_F(BootLYXTZTest, ReadCollectsBlocksAndRefusesWhatDoesNotFit)
{
    for (u32 a = 0; a < 600; ++a) device.memory[0x100 + a] = static_cast<u8>(a * 7);
    // The 600 bytes come back in blocks of 256, 256 and 88, which takes three frames with command
    // 0x15. The end address passed to Read is inclusive, hence 0x100 + 599.
    device.readChunk = 256;
    Bytes buffer(600);
    ASSERT_EQ(BootLYXTZ::Read(&link, 0x100, 0x100 + 599, buffer.data()), 0u);
    for (u32 a = 0; a < 600; ++a) ASSERT_EQ(buffer[a], static_cast<u8>(a * 7));
    const auto continuations = FramesOf(0x15);
    ASSERT_EQ(continuations.size(), 3u);
    EXPECT_EQ(continuations[1].payload, (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(continuations[1].data);

    // A device that sends more than was asked for, or stops sending.
    device.answersOverride[0x15] = Bytes(700, 0);
    EXPECT_EQ(BootLYXTZ::Read(&link, 0x100, 0x100 + 599, buffer.data()), qvlerr::RECEIVED_DATA_CORRUPTED);
    // An empty answer adds nothing to the 600 bytes expected. It must end the read with an error,
    // or the loop would wait for progress that does not come.
    device.answersOverride[0x15] = {};
    EXPECT_EQ(BootLYXTZ::Read(&link, 0x100, 0x100 + 599, buffer.data()), qvlerr::RECEIVED_DATA_CORRUPTED);
}

TEST_F(BootLYXTZTest, ErrorAnswerCarriesTheTrustZoneDetail)
{
    // The same status 0xD0 means an address error for command 0x13 and a parameter error for 0x50,
    // so it can only be translated together with its command.
    device.errorStatus[0x13] = 0xD0;
    EXPECT_EQ(BootLYXTZ::WriteCommand(&link, 0, 0xFF), qvlerr::DEVICE_ADDRESS);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 13, Response: D0");
    device.errorStatus[0x50] = 0xD0;
    EXPECT_EQ(BootLYXTZ::Initialize(&link, 0), qvlerr::DEVICE_PARAMETER);
}

TEST_F(BootLYXTZTest, AbortIgnoresTheDeviceAndRecordsSuccess)
{
    // The device refuses, yet both the return value and the recorded result must be success. The
    // frame is a data frame without data, and its sum is 0x00 because 00 + 01 + FF is already
    // 0x100.
    device.errorStatus[0xFF] = 0xC0;
    EXPECT_EQ(BootLYXTZ::AbortSendData(&link), 0u);
    EXPECT_EQ(GetResult(), 0u);
    EXPECT_EQ(link.frames.back(), (Bytes{0x81, 0x00, 0x01, 0xFF, 0x00, 0x03}));
}

TEST(TrustZoneKeyTypes, OptionTypesToKeyTypes)
{
    // Each row gives an option type, then the key type in the first and second variant, where 0xFF
    // means none. The first variant maps two option types to key type 1, 130 and 146. The second
    // knows only 146 of these.
    const std::vector<std::tuple<u32, u8, u8>> table = {
        {128, 0, 0xFF}, {130, 1, 0xFF}, {131, 2, 0xFF}, {135, 3, 3}, {136, 4, 0xFF},
        {146, 1, 1},    {147, 2, 2},    {113, 0xFF, 0xFF}, {1057, 0xFF, 0xFF}};
    for (auto [type, a, b] : table) {
        EXPECT_EQ(BootLYXTZ::OptTypeToKeyType(type), a) << type;
        EXPECT_EQ(BootLYXTZ_B::OptTypeToKeyType(type), b) << type;
    }
    EXPECT_EQ(BootLYXTZ_B::GetOEMRootPublicKeyDataSize(22), 132u);
    EXPECT_EQ(BootLYXTZ_B::GetOEMRootPublicKeyDataSize(24), 164u);
    // An unknown key kind yields size zero.
    EXPECT_EQ(BootLYXTZ_B::GetOEMRootPublicKeyDataSize(23), 0u);
}

TEST_F(BootLYXTZ_BTest, CommandsOfTheSecondVariant)
{
    const Bytes key(132, 0x21);
    // The second variant sends the caller's byte 0x16 unchanged, where the first sends a converted
    // flag. 0x16 is 22, whose key size in the table test is 132, the length used here.
    ASSERT_EQ(BootLYXTZ_B::Write_OemRootKey(&link, 1, 0x16, key.data(), 132), 0u);
    EXPECT_EQ(FramesOf(0x2E)[0].payload, (Bytes{1, 0x16}));
    EXPECT_EQ(FramesOf(0x2E)[1].payload, key);
    const Bytes bits = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(BootLYXTZ_B::SetFlashProtection(&link, bits.data()), 0u);
    EXPECT_EQ(FramesOf(0x4A)[0].payload, bits);
    // This variant expects exactly 7 bytes, so a longer answer is corrupt and is not simply cut.
    device.answersOverride[0x4B] = Bytes(18, 0);  // the variant-A size
    Bytes out(7);
    EXPECT_EQ(BootLYXTZ_B::GetFlashProtection(&link, out.data()), qvlerr::RECEIVED_DATA_CORRUPTED);
}

TEST_F(BootORVPZTest, CommandsOfTheProtectZone)
{
    ASSERT_EQ(BootORVPZ::SetParameter(&link, 16, false), 0u);
    // Not set is written as 0x07 and set as 0x00.
    EXPECT_EQ(link.frames.back(), CommandFrame(0x51, {16, 0x07}));
    ASSERT_EQ(BootORVPZ::SetParameter(&link, 16, true), 0u);
    EXPECT_EQ(link.frames.back(), CommandFrame(0x51, {16, 0x00}));

    const Bytes wrapped(84, 0x33);
    ASSERT_EQ(BootORVPZ::Write_Key(&link, 0xFD, 2, 32, wrapped.data(), 84), 0u);
    // The command carries the key size 32 in two bytes. The wrapped length 84 does not appear in
    // it and shows only as the size of the data frame.
    EXPECT_EQ(FramesOf(0x28)[0].payload, (Bytes{0xFD, 2, 0, 32, 0, 0}));
    EXPECT_EQ(FramesOf(0x28)[1].payload, wrapped);
    ASSERT_EQ(BootORVPZ::Verify_Key(&link, 1, 3), 0u);
    EXPECT_EQ(FramesOf(0x29)[0].payload, (Bytes{1, 3, 0, 0}));
    ASSERT_EQ(BootORVPZ::Write_UserKey(&link, 9, 2, 32, 84, wrapped.data()), 0u);
    // Address 9 takes four bytes, then come the key type and the two-byte key size. Again the
    // wrapped length is not sent.
    EXPECT_EQ(FramesOf(0x2A)[0].payload, (Bytes{0, 0, 0, 9, 2, 0, 32}));
    u32 value = 0;
    BootORVPZ::CheckCodeCertificate(&link, 5, 0, 4, &value);
    EXPECT_EQ(FramesOf(0x27)[0].payload, (Bytes{0xFF, 5, 0, 0, 0, 4, 0, 0}));
}

TEST_F(BootORVPZTest, AreaRecordHasALeadingByteAndExactSize)
{
    device.areas[0].kind = 0x31;
    BootORVPZ::AreaInfo area;
    ASSERT_EQ(BootORVPZ::GetAreaInfo(&link, 0, &area), 0u);
    EXPECT_EQ(area.kind, 0x31);
    // Checking this byte next to the kind shows that decoding starts at the right offset.
    EXPECT_EQ(area.reserved, 0x00);
    EXPECT_EQ(FramesOf(0x3B)[0].payload, (Bytes{0}));
    // A 25-byte record from a protect-zone device is corrupt.
    device.answersOverride[0x3B] = Bytes(25, 0);
    EXPECT_EQ(BootORVPZ::GetAreaInfo(&link, 0, &area), qvlerr::RECEIVED_DATA_CORRUPTED);
}

}  // namespace
