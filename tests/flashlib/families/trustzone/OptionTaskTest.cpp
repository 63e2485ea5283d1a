/*
 * Checks how option settings travel between a HexBuffer image and the simulated device through the
 * write, verify and read option tasks. A test stores options by type number, sets the protocol
 * code where the outcome depends on it, and runs a task with either a list of selected types or
 * the flag that takes them all. It then checks the result code, the internal message, the captured
 * frames or the recorded events. Image, device and captured frames live in the fixture and carry
 * over between the runs of one test, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/trustzone/Task_Option_TZ.h"
#include "flashlib/families/trustzone/TzFixture.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;
using Types = std::vector<u32>;

constexpr u32 MODE_CHECK = TzOptionTask::MODE_CHECK;

template <class Fixture>
class OptionTest : public Fixture {
protected:
    // A failed ASSERT inside a void helper leaves just the helper. The failure is recorded, but
    // the test body goes on.
    void Set(u32 type, const Bytes& bytes) { ASSERT_EQ(image.SetOption(type, bytes), 0u); }
    void SetWord(u32 type, u32 value) { ASSERT_EQ(image.SetOption(type, value), 0u); }
    // The parameters the device was told to set, in order.
    std::vector<u8> ParametersSet() const
    {
        // The first payload byte of a 0x51 frame is the parameter number; the byte after it, the
        // value, is ignored here.
        std::vector<u8> ids;
        for (const auto& f : this->FramesOf(0x51)) ids.push_back(f.payload[0]);
        return ids;
    }
    // Collects the second word of the notices whose first word is the given kind, in the order
    // they were reported.
    std::vector<u32> Notices(u32 kind) const
    {
        std::vector<u32> found;
        for (const auto& n : this->recorder.OfKind(EVENT_INFO_NOTICE))
            if (n.words[0] == kind) found.push_back(n.words[1]);
        return found;
    }
    HexBuffer image;
};
using OptionTaskA = OptionTest<TzFixture>;
using OptionTaskB = OptionTest<TzFixtureB>;
using OptionTaskP = OptionTest<TzFixtureP>;

TEST_F(OptionTaskA, SecurityFlagsAreSelectedByTheirSelector)
{
    info.protocolCode = 44;
    // The flags are stored as option 32 but chosen with selector 256, so asking for 32 is refused.
    // Asking for 256 when the image holds no flags succeeds without sending anything.
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {32}, false).Run(Session()), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(GetResultInternalMessage(), "");
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {256}, false).Run(Session()), 0u);
    EXPECT_TRUE(device.received.empty());
    EXPECT_EQ(GetResult(), 0u);
}

TEST_F(OptionTaskA, SecurityFlagBitsFollowProtocolCodeAndMode)
{
    struct Case {
        u32 code;
        u32 mode;
        std::vector<u8> parameters;
    };
    // The same flag word is used in all cases. Code 40 sets parameter 1 alone, while code 44 sets
    // 1 to 4. Mode 2 stops after 3, mode 3 sends just 4, and mode 1 sends none.
    const Case cases[] = {{40, 0, {1}}, {44, 0, {1, 2, 3, 4}}, {44, 2, {1, 2, 3}}, {44, 3, {4}}, {44, 1, {}}};
    for (const Case& c : cases) {
        HexBuffer flags;
        ASSERT_EQ(flags.SetOption(32, 0x00700020u), 0u);
        info.protocolCode = c.code;
        device.received.clear();
        recorder.information.clear();
        ASSERT_EQ(Task_WriteOption_LYXTZ(flags, {256}, false, c.mode).Run(Session()), 0u);
        EXPECT_EQ(ParametersSet(), c.parameters) << c.code << " mode " << c.mode;
        // One security notice is expected per parameter set, so the user is told about exactly as
        // many changes as were sent.
        EXPECT_EQ(Notices(EVENT_NOTICE_SECURITY).size(), c.parameters.size());
    }
}

TEST_F(OptionTaskA, OemRootKeysFollowTheProtocolCode)
{
    const Bytes key(132, 0x5C);
    for (u32 type : {768u, 771u, 772u, 773u}) Set(type, key);
    SetWord(769, 1);
    info.protocolCode = 42;
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {771}, false).Run(Session()), qvlerr::NOT_SUPPORTED);
    ASSERT_EQ(Task_WriteOption_LYXTZ(image, {768}, false).Run(Session()), 0u);
    ASSERT_EQ(FramesOf(0x2E).size(), 2u);
    // Writing a key takes two frames: a command with the key index and a type byte, then the 132
    // key bytes.
    EXPECT_EQ(FramesOf(0x2E)[0].payload, (Bytes{0, 0x00}));
    EXPECT_EQ(FramesOf(0x2E)[1].payload, key);

    info.protocolCode = 44;
    device.received.clear();
    // Code 44 accepts all four key types. Type 768 goes to index 0 and types 771 to 773 go to
    // indices 1 to 3, where code 42 refused 771.
    ASSERT_EQ(Task_WriteOption_LYXTZ(image, {768, 771, 772, 773}, false).Run(Session()), 0u);
    std::vector<u8> indices;
    for (const auto& f : FramesOf(0x2E))
        if (!f.data) indices.push_back(f.payload[0]);
    EXPECT_EQ(indices, (std::vector<u8>{0, 1, 2, 3}));
}

TEST_F(OptionTaskA, DlmKeysOfProtocolCode40LoseTheirFirstFourBytes)
{
    Bytes key(84);
    // Each byte equals its position, so the sent key must begin with 4 and hold 80 bytes, which
    // shows that the front was cut and not the end.
    for (u32 i = 0; i < 84; ++i) key[i] = static_cast<u8>(i);
    Set(130, key);
    info.protocolCode = 40;
    ASSERT_EQ(Task_WriteOption_LYXTZ(image, {130}, false).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x28)[0].payload, (Bytes{1}));
    EXPECT_EQ(FramesOf(0x28)[1].payload, Bytes(key.begin() + 4, key.end()));

    // 80 bytes is the length that goes on the wire, yet an image key of that size is refused: the
    // size is checked before the four bytes are dropped.
    Set(130, Bytes(80, 1));
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {130}, false).Run(Session()), qvlerr::OPTION_FORMAT);
    EXPECT_EQ(GetResultInternalMessage(), "Invalid DLM key size");
}

TEST_F(OptionTaskA, CheckModeTestsSizesAndSendsNothing)
{
    info.protocolCode = 42;
    // One byte more than the 18 that are accepted below. In check mode the size error is still
    // found, and the message names the option.
    Set(544, Bytes(19, 0));
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {544}, false, MODE_CHECK).Run(Session()), qvlerr::OPTION_FORMAT);
    EXPECT_EQ(GetResultInternalMessage(), "OPTTYPE_LOCKBITOPT");
    Set(544, Bytes(18, 0));
    SetWord(32, 0x20);
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {544, 256}, false, MODE_CHECK).Run(Session()), 0u);
    EXPECT_TRUE(device.received.empty());
    EXPECT_TRUE(Notices(EVENT_NOTICE_SECURITY).empty());
}

TEST_F(OptionTaskA, CertificateSizesAreCheckedCodeCertificateFirst)
{
    info.protocolCode = 44;
    Set(800, Bytes(512, 0xC0));
    Set(784, Bytes(300, 0x4B));
    ASSERT_EQ(Task_WriteOption_LYXTZ(image, {800}, false).Run(Session()), 0u);
    const auto frames = FramesOf(0x26);
    ASSERT_EQ(frames.size(), 2u);
    // After the first byte come two big-endian sizes: 0x012C is the 300 bytes of option 784 and
    // 0x0200 the 512 of option 800. The data frame joins them in that order, 812 bytes, so option
    // 800 starts at offset 300.
    EXPECT_EQ(frames[0].payload, (Bytes{2, 0x01, 0x2C, 0x02, 0x00}));
    ASSERT_EQ(frames[1].payload.size(), 812u);
    EXPECT_EQ(frames[1].payload[0], 0x4B);
    EXPECT_EQ(frames[1].payload[300], 0xC0);

    // 513 is one byte above the size that passed before. Both options are replaced, and the
    // message has to name the code certificate, whose check comes first.
    Set(800, Bytes(513, 0));
    Set(784, Bytes(600, 0));
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {800}, false).Run(Session()), qvlerr::OPTION_FORMAT);
    EXPECT_EQ(GetResultInternalMessage(), "Invalid code certificate size");
}

TEST_F(OptionTaskA, SipSettingsNeedASipFlashDevice)
{
    // Option 1554 is selected but not in the image. With SIP flash present this is no error, and
    // 1553 is sent as the byte 17 followed by its data.
    Set(1553, Bytes{1, 2});
    EXPECT_EQ(Task_WriteOption_LYXTZ(image, {1553, 1554}, false).Run(Session()), qvlerr::NOT_SUPPORTED);
    info.trustZone.sipFlash = true;
    ASSERT_EQ(Task_WriteOption_LYXTZ(image, {1553, 1554}, false).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x38)[0].payload, (Bytes{17, 1, 2}));
}

TEST_F(OptionTaskB, OemRootKeySizeFollowsItsRootOfTrustType)
{
    info.protocolCode = 80;
    Set(771, Bytes(164, 0x77));
    // Option 849 gives the type of the key in option 771 and so the size it must have. Type 0x18
    // fits 164 bytes; the same key fails on its size with 0x16 and on the type itself with 0x20.
    Set(849, Bytes{0x18});
    ASSERT_EQ(Task_WriteOption_LYXTZ_B(image, {771}, false).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x2E)[0].payload, (Bytes{1, 0x18}));
    EXPECT_EQ(FramesOf(0x2E)[1].payload.size(), 164u);

    Set(849, Bytes{0x16});
    EXPECT_EQ(Task_WriteOption_LYXTZ_B(image, {771}, false).Run(Session()), qvlerr::OPTION_FORMAT);
    EXPECT_EQ(GetResultInternalMessage(), "Invalid OEM public key size");
    Set(849, Bytes{0x20});
    EXPECT_EQ(Task_WriteOption_LYXTZ_B(image, {771}, false).Run(Session()), qvlerr::OPTION_FORMAT);
    EXPECT_EQ(GetResultInternalMessage(), "Invalid OEM public key type");
}

TEST_F(OptionTaskP, KeyOtpSelectionAlreadySetSendsNothing)
{
    SetWord(1072, 1);
    // The parameter is read before it is written. If it is already set, no 0x51 command goes out;
    // once it is cleared below, the same task sends one.
    device.parameters[17] = true;
    ASSERT_EQ(Task_WriteOption_ORVPZ(image, {1072}, false).Run(Session()), 0u);
    EXPECT_TRUE(FramesOf(0x51).empty());
    device.parameters[17] = false;
    ASSERT_EQ(Task_WriteOption_ORVPZ(image, {1072}, false).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x51).back().payload, (Bytes{17, 0x00}));
}

TEST_F(OptionTaskP, WrappedKeysCarryTheirTableSizes)
{
    // The expected size is 32 + 52 = 84 bytes and the whole key is sent, unlike the DLM keys of
    // protocol code 40, which lose four bytes. The 32 bytes alone are refused.
    Set(146, Bytes(32 + 52, 0x11));
    ASSERT_EQ(Task_WriteOption_ORVPZ(image, {146}, false).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x28)[1].payload.size(), 84u);
    Set(146, Bytes(32, 0x11));
    EXPECT_EQ(Task_WriteOption_ORVPZ(image, {146}, false).Run(Session()), qvlerr::OPTION_FORMAT);
    EXPECT_EQ(GetResultInternalMessage(), "Invalid key data size");
}

TEST_F(OptionTaskP, UserBootFlagSetsOrClearsParameterZero)
{
    SetWord(593, 2);
    ASSERT_EQ(Task_WriteOption_ORVPZ(image, {593}, false).Run(Session()), 0u);
    // The value 2 sends 0x07 as the second byte, where the selection of option 1072 sends 0x00.
    EXPECT_EQ(FramesOf(0x51).back().payload, (Bytes{0, 0x07}));
}

// Verify and read.

TEST_F(OptionTaskA, ExplicitKeyVerifyAsksForKeysTheImageLacks)
{
    info.protocolCode = 44;
    // The image is empty, but a key type named in the list is still verified on the device: 146
    // asks for index 1 and 128 for index 0. With the take-all flag further down, keys missing from
    // the image are passed over.
    ASSERT_EQ(Task_VerifyOption_LYXTZ(image, {146}, false, MODE_CHECK).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x29).back().payload, (Bytes{1}));
    ASSERT_EQ(Task_VerifyOption_LYXTZ(image, {128}, false, MODE_CHECK).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x29).back().payload, (Bytes{0}));

    device.received.clear();
    EXPECT_EQ(Task_VerifyOption_LYXTZ(image, {}, true, 0).Run(Session()), 0u);
    EXPECT_TRUE(FramesOf(0x29).empty());

    info.protocolCode = 42;
    EXPECT_EQ(Task_VerifyOption_LYXTZ(image, {768}, false, MODE_CHECK).Run(Session()), qvlerr::NOT_SUPPORTED);
}

TEST_F(OptionTaskA, CertificateCheckTellsTheDevicesAnswer)
{
    info.protocolCode = 44;
    Set(800, Bytes(64, 0));
    ASSERT_EQ(Task_VerifyOption_LYXTZ(image, {800}, false, MODE_CHECK).Run(Session()), 0u);
    EXPECT_TRUE(recorder.OfKind(EVENT_INFO_MESSAGE).empty());
    // Option 784 is not set, so its size field is 0; the last two bytes are the 64 bytes of option
    // 800.
    EXPECT_EQ(FramesOf(0x27).back().payload, (Bytes{0xFF, 0, 0, 0, 64}));
    // A nonzero value from the device adds one message that shows it as eight hex digits. The run
    // before it produced none.
    device.certificateValue = 0x00010002;
    ASSERT_EQ(Task_VerifyOption_LYXTZ(image, {800}, false, MODE_CHECK).Run(Session()), 0u);
    ASSERT_EQ(recorder.OfKind(EVENT_INFO_MESSAGE).size(), 1u);
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_MESSAGE)[0].text, "OEM Bootloader Version: 00010002");
}

TEST_F(OptionTaskB, OemRootKeyWithoutTypeTriesBothSizes)
{
    info.protocolCode = 80;
    Set(768, Bytes(132, 0));
    // The simulated device now compares against its stored keys, and it holds one under type 0x18
    // alone. With no type option in the image, the task tries 0x16 first and then 0x18.
    device.verifyStored = true;
    device.stored[{0x2E, 0, 0x18}] = Bytes(164, 0);
    ASSERT_EQ(Task_VerifyOption_LYXTZ_B(image, {768}, false, 0).Run(Session()), 0u);
    const auto frames = FramesOf(0x2F);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, (Bytes{0, 0x16}));
    EXPECT_EQ(frames[1].payload, (Bytes{0, 0x18}));
    // The first attempt did not match, so its error must not be left behind as the task's result.
    EXPECT_EQ(GetResult(), 0u);
}

TEST_F(OptionTaskA, WrittenSettingsVerifyAndReadBack)
{
    info.protocolCode = 42;
    // Needed for option 1553, which is refused without SIP flash.
    info.trustZone.sipFlash = true;
    Bytes lockBits(18);
    for (u8 i = 0; i < 18; ++i) lockBits[i] = static_cast<u8>(0xA0 + i);
    Set(544, lockBits);
    SetWord(560, 0x12345678);
    SetWord(32, 0x00300020);
    Set(1553, Bytes{9, 8, 7});
    // An empty list with the flag set takes all options the image holds. Verifying and then
    // reading into a second buffer shows that the device kept them unchanged.
    ASSERT_EQ(Task_WriteOption_LYXTZ(image, {}, true).Run(Session()), 0u);
    EXPECT_EQ(Task_VerifyOption_LYXTZ(image, {}, true).Run(Session()), 0u);

    HexBuffer back;
    ASSERT_EQ(Task_ReadOption_LYXTZ(back, {}, true).Run(Session()), 0u);
    for (u32 type : {544u, 560u, 32u, 1553u}) EXPECT_EQ(back.GetOptionData(type), image.GetOptionData(type)) << type;
    // The lifecycle state was not in the image but is read as well: state 2, stored as a four-byte
    // little-endian word.
    EXPECT_EQ(back.GetOptionData(112), (Bytes{2, 0, 0, 0}));

    SetWord(32, 0x00300021);  // a bit the device cannot hold never matches
    EXPECT_EQ(Task_VerifyOption_LYXTZ(image, {256}, false).Run(Session()), qvlerr::OPTION_MISMATCH);
}

TEST_F(OptionTaskA, ReadOfTheStateStoresItAndFlagsAloneAreNotSupported)
{
    device.state = 3;
    HexBuffer back;
    ASSERT_EQ(Task_ReadOption_LYXTZ(back, {112}, false).Run(Session()), 0u);
    EXPECT_EQ(back.GetOptionData(112), (Bytes{3, 0, 0, 0}));
    // As with writing, the flags cannot be asked for by their own number 32.
    EXPECT_EQ(Task_ReadOption_LYXTZ(back, {32}, false).Run(Session()), qvlerr::NOT_SUPPORTED);
}

}  // namespace
