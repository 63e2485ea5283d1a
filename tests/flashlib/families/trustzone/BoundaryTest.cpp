/*
 * Checks how the five 16-bit boundaries of a device become the five 32-bit words of an option, and
 * back. Which words take part, and whether a word is a boundary or the distance between two,
 * depends on the device variant, the protocol code and the presence of SiP flash. The remaining
 * tests cover the lookup tables for key types and the upload of the built-in boot program for
 * external memory.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "families/trustzone/UtilityLYX.h"
#include "families/trustzone/UtilityLYX_B.h"
#include "families/trustzone/UtilityORVPZ.h"
#include "flashlib/families/trustzone/TzFixture.h"

namespace {

using Bytes = std::vector<u8>;
using Words = std::array<u32, 5>;
using Values = std::array<u16, 5>;

using BoundaryTest = TzFixture;

TEST_F(BoundaryTest, VariantADevicesConvertByTheirLayout)
{
    struct Case {
        u32 code;
        bool sip;
        Values device;
        Words option;   // device to option
        Values back;    // that option to device
    };
    // Codes 43 and 40 store distances in words 1 and 4: 24 - 16 = 8 and 40 - 32 = 8, which the way
    // back adds up again. Codes 42 and 44 keep only device values 1 and 2, in words 0 and 2, and
    // with SiP flash also value 4 in word 3. What they leave out comes back as zero, so the round
    // trip loses the 5 and the 32.
    const std::vector<Case> cases = {
        {43, false, {16, 24, 4, 32, 40}, {16, 8, 4, 32, 8}, {16, 24, 4, 32, 40}},
        {40, false, {1, 1, 0, 7, 9}, {1, 0, 0, 7, 2}, {1, 1, 0, 7, 9}},
        {42, false, {5, 24, 4, 32, 40}, {24, 0, 4, 0, 0}, {0, 24, 4, 0, 0}},
        {44, true, {5, 24, 4, 32, 40}, {24, 0, 4, 40, 0}, {0, 24, 4, 0, 40}},
    };
    for (const Case& c : cases) {
        info.protocolCode = c.code;
        info.trustZone.sipFlash = c.sip;
        Words option;
        // The filler shows that conversion writes all five words, putting zero where the layout
        // has no value.
        option.fill(0xAAAA);
        UtilityLYX::ConvertBootBoundaryToOption(Session(), c.device.data(), option.data());
        EXPECT_EQ(option, c.option) << c.code;
        Values back{};
        ASSERT_EQ(UtilityLYX::ConvertOptionToBootBoundary(Session(), option.data(), back.data()), 0u);
        EXPECT_EQ(back, c.back) << c.code;
    }
}

TEST_F(BoundaryTest, OverwriteKeepsWordsTheDeviceDoesNotCover)
{
    info.protocolCode = 44;
    const Values device = {5, 24, 4, 32, 40};
    // The nines stand for words already in the option. Unlike the conversion above, overwriting
    // must leave them alone where the layout has no value.
    Words option = {9, 9, 9, 9, 9};
    UtilityLYX::OverwriteBootBoundaryToOption(Session(), device.data(), option.data());
    EXPECT_EQ(option, (Words{24, 9, 4, 9, 9}));
    info.trustZone.sipFlash = true;
    option = {9, 9, 9, 9, 9};
    UtilityLYX::OverwriteBootBoundaryToOption(Session(), device.data(), option.data());
    EXPECT_EQ(option, (Words{24, 9, 4, 40, 9}));
}

TEST_F(BoundaryTest, OptionsThatDoNotFitSixteenBitsAreRefused)
{
    info.protocolCode = 43;
    // The first set has a single word too large. In the others each word fits but a sum does not:
    // 0x8000 + 0x8000 and 0xFFFF + 1 both reach 0x10000.
    const std::vector<Words> refused = {{0x10000, 0, 0, 0, 0}, {0x8000, 0x8000, 0, 0, 0}, {0, 0, 0, 0xFFFF, 1}};
    for (const Words& option : refused) {
        Values device = {1, 2, 3, 4, 5};
        EXPECT_EQ(UtilityLYX::ConvertOptionToBootBoundary(Session(), option.data(), device.data()),
                  qvlerr::OPTION_FORMAT);
        // A refused option leaves the output as it was, with no partly converted values.
        EXPECT_EQ(device, (Values{1, 2, 3, 4, 5}));
    }
    // Words the layout ignores may hold anything.
    info.protocolCode = 42;
    const Words ignored = {7, 0xFFFFFFFF, 8, 0xFFFFFFFF, 0xFFFFFFFF};
    Values device{};
    ASSERT_EQ(UtilityLYX::ConvertOptionToBootBoundary(Session(), ignored.data(), device.data()), 0u);
    EXPECT_EQ(device, (Values{0, 7, 8, 0, 0}));
}

TEST_F(BoundaryTest, VariantBAndProtectZoneLayouts)
{
    const Values device = {5, 24, 4, 32, 40};
    Words option;
    UtilityLYX_B::ConvertBootBoundaryToOption(Session(), device.data(), option.data());
    // The second variant uses a single boundary, device value 1 in word 0.
    EXPECT_EQ(option, (Words{24, 0, 0, 0, 0}));
    Values back{};
    const Words full = {24, 1, 2, 3, 4};
    ASSERT_EQ(UtilityLYX_B::ConvertOptionToBootBoundary(Session(), full.data(), back.data()), 0u);
    EXPECT_EQ(back, (Values{0, 24, 0, 0, 0}));

    UtilityORVPZ::ConvertBootBoundaryToOption(Session(), device.data(), option.data());
    // The protect-zone layout matches codes 42 and 44 with SiP flash, but here the flag is not set
    // for it.
    EXPECT_EQ(option, (Words{24, 0, 4, 40, 0}));
    ASSERT_EQ(UtilityORVPZ::ConvertOptionToBootBoundary(Session(), full.data(), back.data()), 0u);
    EXPECT_EQ(back, (Values{0, 24, 2, 0, 3}));
}

TEST_F(BoundaryTest, BoundariesReadIntoTheDescription)
{
    device.boundary = {1, 2, 3, 4, 0xFFFE};
    ASSERT_EQ(UtilityLYX::UpdateBoundaryInfo(Session()), 0u);
    EXPECT_EQ(info.trustZone.boundary, (Values{1, 2, 3, 4, 0xFFFE}));
}

TEST_F(BoundaryTest, LifecycleKeyTypesByProtocolCode)
{
    // Codes 40 and 45 use the first list, the others the second. The second variant has no key
    // types for 40, 45 and 43.
    const std::vector<u32> secure = {130, 131, 135};
    const std::vector<u32> levels = {146, 147, 135};
    for (auto [code, a, b] : std::vector<std::tuple<u32, std::vector<u32>, std::vector<u32>>>{
             {40, secure, {}}, {45, secure, {}}, {42, levels, levels}, {44, levels, levels},
             {43, levels, {}}, {50, levels, levels}, {80, levels, levels}}) {
        info.protocolCode = code;
        EXPECT_EQ(UtilityLYX::GetDlmOptTypeKeys(Session()), a) << code;
        EXPECT_EQ(UtilityLYX_B::GetDlmOptTypeKeys(Session()), b) << code;
    }
}

TEST(ProtectZoneKeys, TableLookups)
{
    EXPECT_EQ(UtilityORVPZ::GetKeySize(771), 80u);
    EXPECT_EQ(UtilityORVPZ::GetKeySize(1058), 32u);
    // 999 is in no table. The lookups then give 0xFF for the type, and zero for the storage ID and
    // size.
    EXPECT_EQ(UtilityORVPZ::GetBootKeyType(999), 0xFF);
    EXPECT_EQ(UtilityORVPZ::GetBootKeyStorageId(999), 0);
    EXPECT_EQ(UtilityORVPZ::GetKeySize(999), 0u);
    EXPECT_EQ(UtilityORVPZ::GetBootKeyType(1091), 2);
    EXPECT_EQ(UtilityORVPZ::GetBootKeyStorageId(1091), 3);
    EXPECT_EQ(UtilityORVPZ::GetBootKeyType(768), 0xFD);
    EXPECT_EQ(UtilityORVPZ::GetSupportedKeyTypes(),
              (std::vector<u32>{146, 1057, 1058, 1059, 147, 1089, 1090, 1091, 135, 1025, 1026, 1027, 768, 771, 772,
                                773}));
}

TEST_F(BoundaryTest, BuiltInExternalMemoryBootProgram)
{
    const Bytes& program = UtilityLYX::BuiltInBootProgram();
    ASSERT_EQ(program.size(), 208u);
    EXPECT_EQ(Bytes(program.begin(), program.begin() + 12),
              (Bytes{0x81, 0xB0, 0x00, 0x90, 0x00, 0x20, 0x01, 0xB0, 0x70, 0x47, 0x00, 0x00}));
    EXPECT_EQ(Bytes(program.begin() + 128, program.begin() + 136), (Bytes{0x4F, 0xF0, 0xFF, 0x30, 0x70, 0x47, 0x00, 0x00}));
    // Offset 12 lies between the two pieces of code checked above, and that gap is filled with
    // 0xFF.
    EXPECT_EQ(program[12], 0xFF);
    EXPECT_EQ(program[207], 0x47);

    info.externalMemory = true;
    // Two cases in which nothing may be sent: a device type of 9, then a suitable type with the
    // external loader setting on.
    info.deviceType = 9;
    UtilityLYX::InitExternalMemoryBootCommand(Session());
    info.deviceType = 1;
    info.externalLoaderSetting = true;
    UtilityLYX::InitExternalMemoryBootCommand(Session());
    EXPECT_TRUE(device.received.empty());

    info.externalLoaderSetting = false;
    device.errorStatus[0x36] = 0xE7;  // refused: still no failure left behind
    UtilityLYX::InitExternalMemoryBootCommand(Session());
    EXPECT_EQ(GetResult(), 0u);
    ASSERT_EQ(FramesOf(0x36).size(), 1u);
    // The program length 208 is sent in the command. Since the device refuses it, no data frame
    // follows.
    EXPECT_EQ(FramesOf(0x36)[0].payload, (Bytes{3, 0x01, 0, 0, 0, 208}));
    device.errorStatus.clear();
    device.received.clear();
    UtilityLYX::InitExternalMemoryBootCommand(Session());
    ASSERT_EQ(FramesOf(0x36).size(), 2u);
    EXPECT_EQ(FramesOf(0x36)[1].payload, program);
}

}  // namespace
