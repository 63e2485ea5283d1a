/*
 * Runs the boot ROM download of the B variant against a fake device and a recording link.
 * DownloadImage is checked byte by byte: prompt, six-byte header, image pieces, checksum and the
 * closing answer, with the retries around them. CommunicateSettingPhase follows a finished
 * download, so its tests download a one-byte image first. The later tests go through UtilityLYX_B
 * and one task, which take the image from info and report progress as messages. Tests steer the
 * fake by setting fields such as romPrompt, headerAnswer or corruptSum before the call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/Task_Memory_TZ.h"
#include "families/trustzone/UtilityLYX_B.h"
#include "flashlib/families/trustzone/TzFixture.h"

namespace {

using Bytes = std::vector<u8>;

class DownloadTest : public TzFixtureB {
protected:
    // The handshake needs a device that is still in its boot ROM; ProbeTest further down uses the
    // plain fixture to get one that is not.
    DownloadTest() { device.StartInBootRom(); }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& m : recorder.OfKind(EVENT_INFO_MESSAGE)) texts.push_back(m.text);
        return texts;
    }
};

TEST_F(DownloadTest, HeaderImageAndChecksumHandshake)
{
    const Bytes image = {0x01, 0x02, 0x04};
    ASSERT_EQ(BootLYXTZ_B::DownloadImage(&link, image, true, 0x11), 0u);
    // The last three bytes are the image length, low byte first; 0x5A goes with a provisioning
    // image and 0x11 is the value passed in.
    EXPECT_EQ(device.downloadHeader, (Bytes{0x01, 0x5A, 0x11, 0x03, 0x00, 0x00}));
    EXPECT_EQ(device.downloadedImage, image);
    EXPECT_TRUE(device.downloaded);
    EXPECT_EQ(link.sent, (Bytes{0x01, 0x5A, 0x11, 0x03, 0x00, 0x00, 0x01, 0x02, 0x04, 0x06}));
    // One pass over the link makes two resets, with the arguments 0 and 2; the retry tests below
    // count on this pair.
    EXPECT_EQ(link.resets, (Bytes{0, 2}));
    EXPECT_EQ(link.timeout, 5000u);  // the link's time-out is given back
}

TEST_F(DownloadTest, UserImageGoesWithoutHeaderInPieces)
{
    // A user image is asked for with prompt 0x02, the same value that makes the provisioning
    // download fail in the silent boot ROM test.
    device.romPrompt = 0x02;
    const Bytes image = Bytes(2500, 0x5C);
    ASSERT_EQ(BootLYXTZ_B::DownloadImage(&link, image, false, 0x22), 0u);
    // 2500 is 0x0009C4, hence C4 09 00. The 0x22 passed in does not reach the header of a user
    // image.
    EXPECT_EQ(device.downloadHeader, (Bytes{0x01, 0x00, 0x00, 0xC4, 0x09, 0x00}));
    ASSERT_EQ(link.frames.size(), 1u + 3u + 1u);  // header, three pieces, the acknowledgement
    EXPECT_EQ(link.frames[1].size(), 1024u);
    // What is left after two full pieces: 2500 - 2 * 1024 = 452.
    EXPECT_EQ(link.frames[3].size(), 452u);
    EXPECT_EQ(device.downloadedImage, image);
}

TEST_F(DownloadTest, RefusedHeaderRepeatsTheWholeHandshakeThreeTimes)
{
    device.headerAnswer = 0x15;
    EXPECT_EQ(BootLYXTZ_B::DownloadImage(&link, {1, 2, 4}, true, 0x11), qvlerr::PROGRAMMER_UPLOAD);
    EXPECT_EQ(device.prompts, 3u);
    // Two resets for each of the three tries, so a retry starts again from the reset and not from
    // the header.
    EXPECT_EQ(link.resets.size(), 6u);
}

TEST_F(DownloadTest, SilentBootRomFailsAfterFivePassesPerTry)
{
    device.romPrompt = 0x02;  // never the prompt asked for
    EXPECT_EQ(BootLYXTZ_B::DownloadImage(&link, {1}, true, 0x11), qvlerr::PROGRAMMER_UPLOAD);
    // Three tries of five passes with two resets each give 30.
    EXPECT_EQ(link.resets.size(), 3u * 5u * 2u);
    EXPECT_TRUE(device.downloadHeader.empty());
}

TEST_F(DownloadTest, ChecksumMismatchIsAnswered)
{
    device.corruptSum = true;
    EXPECT_EQ(BootLYXTZ_B::DownloadImage(&link, {1, 2, 4}, true, 0x11), qvlerr::PROGRAMMER_UPLOAD);
    EXPECT_EQ(GetResultInternalMessage(), "Mismatch CRC");
    // The host closes a bad transfer with 0x15, where the successful one above ends in 0x06.
    EXPECT_EQ(link.sent.back(), 0x15);
    EXPECT_FALSE(device.downloaded);
}

TEST_F(DownloadTest, ImageTooLargeIsRefusedUnsent)
{
    // One byte more than the three length bytes of the header can express (0xFFFFFF), so the size
    // has to be refused before the first reset.
    const Bytes image(0x1000000, 0);
    EXPECT_EQ(BootLYXTZ_B::DownloadImage(&link, image, true, 0x11), qvlerr::INVALID_SIZE);
    EXPECT_EQ(GetResultInternalMessage(), "Provisioning SW");
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(link.resets.empty());
}

TEST_F(DownloadTest, SettlingPhaseRetriesUntilTheDeviceAnswersZero)
{
    ASSERT_EQ(BootLYXTZ_B::DownloadImage(&link, {7}, true, 0x11), 0u);
    // Two noisy answers make the third attempt the first that succeeds.
    device.settleNoise = 2;
    link.sent.clear();
    ASSERT_EQ(BootLYXTZ_B::CommunicateSettingPhase(&link), 0u);
    // Nine zeros over three attempts are three per attempt; 0x55 goes out once, after the device
    // has answered cleanly.
    EXPECT_EQ(link.sent, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55}));
    EXPECT_TRUE(device.settled);
    EXPECT_EQ(link.timeouts, (std::vector<u32>{100, 5000, 300, 5000}));  // prompt, then settling
}

TEST_F(DownloadTest, SettlingPhaseGivesUpAfterTenAttempts)
{
    ASSERT_EQ(BootLYXTZ_B::DownloadImage(&link, {7}, true, 0x11), 0u);
    // As many noisy answers as there are attempts, so no clean one is reached.
    device.settleNoise = 10;
    EXPECT_EQ(BootLYXTZ_B::CommunicateSettingPhase(&link), qvlerr::UNRECOGNIZED_RESPONSE);
    EXPECT_EQ(GetResultInternalMessage(), "0xEE");
    EXPECT_FALSE(device.settled);
}

TEST_F(DownloadTest, ProvisioningSoftwareByImageKind)
{
    info.bootImage = {1, 2, 4};
    info.bootImageLoaded = true;
    info.bootImageKind = 1;  // a user image is not provisioning software
    EXPECT_EQ(UtilityLYX_B::SetupProvisioningSW(Session()), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(GetResultInternalMessage(), "Provisioning Software image file is not set");
    EXPECT_TRUE(link.sent.empty());

    // Kind 3 selects 0x22 for the third header byte and the encrypted wording of the message.
    info.bootImageKind = 3;
    ASSERT_EQ(UtilityLYX_B::SetupProvisioningSW(Session()), 0u);
    EXPECT_EQ(device.downloadHeader[2], 0x22);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Downloading Provisioning SW (Encrypted + Signed) ...", "Completed."}));
}

TEST_F(DownloadTest, FailedDownloadNamesTheReasonInEnglish)
{
    info.bootImage = {1};
    info.bootImageLoaded = true;
    info.bootImageKind = 2;
    device.corruptSum = true;
    EXPECT_EQ(UtilityLYX_B::SetupProvisioningSW(Session()), qvlerr::PROGRAMMER_UPLOAD);
    const auto texts = Messages();
    // The start message and the failure; "Completed." must not appear after an error.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Download failed (" + GetQVLErrorString(qvlerr::PROGRAMMER_UPLOAD, LANGUAGE_ENGLISH) + ")");
    EXPECT_EQ(GetResult(), qvlerr::PROGRAMMER_UPLOAD);
}

TEST_F(DownloadTest, UserImageDownloadAndProbes)
{
    EXPECT_TRUE(UtilityLYX_B::IsNotProvisioningSWDownloaded(Session()));
    // Checked before the download, while the probe's own 500 is still the first time-out recorded.
    EXPECT_EQ(link.timeouts.front(), 500u);
    device.romPrompt = 0x02;
    info.bootImage = {9, 9};
    ASSERT_EQ(UtilityLYX_B::DownloadUserImage(Session()), 0u);
    EXPECT_EQ(device.downloadHeader, (Bytes{0x01, 0x00, 0x00, 0x02, 0x00, 0x00}));
    EXPECT_EQ(Messages().front(), "Downloading User Image ...");
}

TEST_F(DownloadTest, TheUserImageTaskDownloadsWhateverEnablingThePortGave)
{
    class StubbornPort : public TzLink {
    public:
        using TzLink::TzLink;
        // Fails and also leaves its code as the current result, so the checks below show that the
        // task neither stops on it nor lets it remain in GetResult.
        u32 EnableCommPort(bool) override { return SetResult(qvlerr::FRAMING); }
    } port{device};
    device.romPrompt = 0x02;
    info.bootImage = {9, 9};
    ASSERT_EQ(Task_DownloadUserImage_LYXTZ_B().Run(FlashSession{&events, &port, &info, &settings}), 0u);
    EXPECT_EQ(device.downloadedImage, info.bootImage);
    EXPECT_EQ(GetResult(), 0u);
}

using ProbeTest = TzFixtureB;

TEST_F(ProbeTest, OemRootKeyProbeStopsAtTheFirstKeyFound)
{
    EXPECT_FALSE(UtilityLYX_B::IsNotProvisioningSWDownloaded(Session()));
    // With this status on each 0x2F request no key is found, and the probe has to go through all
    // eight before it may report empty.
    device.errorStatus[0x2F] = 0xDB;
    EXPECT_TRUE(UtilityLYX_B::IsEmptyOemRootPublicKey(Session()));
    EXPECT_EQ(FramesOf(0x2F).size(), 8u);
    device.errorStatus.clear();
    // Drops the eight frames above, so that the count below belongs to the second probe alone.
    device.received.clear();
    EXPECT_FALSE(UtilityLYX_B::IsEmptyOemRootPublicKey(Session()));
    ASSERT_EQ(FramesOf(0x2F).size(), 1u);
    EXPECT_EQ(FramesOf(0x2F)[0].payload, (Bytes{0, 0x16}));
}

}  // namespace
