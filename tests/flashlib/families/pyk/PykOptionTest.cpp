/*
 * Runs the tasks that write, read, disable and compare device options directly, without an engine.
 * Type A devices keep flags and window in one security record, so changing one means reading and
 * keeping the other; type C devices have a command for each setting. Expected bytes are mostly
 * written out in the device's form, where a set flag is a cleared bit and a window is a pair of
 * block numbers. The notices show which settings a task worked on.
 */
#include <gtest/gtest.h>

#include "families/pyk/Task_Option_PYK.h"
#include "flashlib/families/pyk/PykFixture.h"
#include "image/HexBuffer.h"

namespace {

using namespace PYKOption;

class PykOptionTest : public PykFixture {
protected:
    void SetUp() override
    {
        PykFixture::SetUp();
        InBootMode();
        device.protocolCode = 1;
        AddArea(AREA_CODE_FLASH_1, 0, 0x10000, 1024, 1024);
    }

    // The tasks choose the protection type by protocol code and the simulator by its own switch,
    // so both must change together.
    void TypeC(u32 protocolCode)
    {
        device.protocolCode = protocolCode;
        sim.protectionC = true;
    }

    // With all set, the settings the image holds are written; otherwise the selector picks one
    // kind and the rest of the image is ignored.
    u32 Write(bool all, u32 selector = 0)
    {
        Task_WriteOption_PYK task(image, all, selector);
        return task.Run(Session());
    }

    u32 Read(HexBuffer& into, bool all, u32 selector = 0)
    {
        Task_ReadOption_PYK task(into, all, selector);
        return task.Run(Session());
    }

    u32 Window(u32 start, u32 end) { return image.SetOption(WINDOW, std::vector<u32>{start, end}); }

    HexBuffer image;
};

TEST_F(PykOptionTest, TypeAWindowAloneKeepsTheDevicesFlags)
{
    // 0xEB is 0xFF with bits 0x04 and 0x10 cleared. An image value of 0 sets no flag and must not
    // clear these two, so just the window changes: 0x400 / 0x400 = 1 and 0x13FF / 0x400 = 4.
    sim.securityA = {0xEB, 0x42, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xFF};  // F0 and F1 set
    image.SetOption(PROTECTION, 0u);
    Window(0x400, 0x13FF);
    ASSERT_EQ(Write(true), 0u);
    EXPECT_EQ(sim.securityA, (Bytes{0xEB, 0x42, 0x01, 0x00, 0x04, 0x00, 0xFF, 0xFF}));
    EXPECT_TRUE(Notices(EVENT_NOTICE_SECURITY).empty());
    EXPECT_EQ(Notices(EVENT_NOTICE_OPTION), (std::vector<u32>{WINDOW}));
}

TEST_F(PykOptionTest, TypeAFlagsKeepTheCurrentWindowAndBootCluster)
{
    sim.securityA = {0xFF, 0x42, 0x02, 0x00, 0x05, 0x00, 0xFF, 0xFF};
    image.SetOption(PROTECTION, FLAG_E | FLAG_W | FLAG_T);
    // The image's window differs from the device's blocks 2 to 5 but is not selected, so the
    // device's own has to survive the write.
    Window(0x400, 0x7FF);
    ASSERT_EQ(Write(false, SELECT_PROTECTION), 0u);
    EXPECT_EQ(sim.securityA, (Bytes{0xEB, 0x42, 0x02, 0x00, 0x05, 0x00, 0xFF, 0xFF})) << "F3 only on protocol code 5";
    EXPECT_EQ(Notices(EVENT_NOTICE_SECURITY), (std::vector<u32>{FLAG_E, FLAG_W}));

    device.protocolCode = 5;
    image.SetOption(PROTECTION, FLAG_T | FLAG_B);
    ASSERT_EQ(Write(false, SELECT_PROTECTION), 0u);
    // The flags are replaced, not added: bits 0x80 and 0x02 are cleared for the new pair, while
    // 0x04 and 0x10 from the write before are 1 again.
    EXPECT_EQ(sim.securityA[0], 0x7D);
    HexBuffer back;
    ASSERT_EQ(Read(back, true), 0u);
    u32 flags = 0;
    ASSERT_EQ(back.GetOption(PROTECTION, flags), 0u);
    EXPECT_EQ(flags, FLAG_T | FLAG_B);
    EXPECT_EQ(back.GetOptionDataUIntArray(WINDOW), (std::vector<u32>{0x800, 0x17FF}));
}

TEST_F(PykOptionTest, WindowsMustBeWholeEraseBlocksOfTheCodeFlash)
{
    // A window must start and end on block borders, lie in the 64 KiB code flash and not run
    // backwards; 0x13FE misses its block end by one byte.
    const struct {
        u32 start, end, result;
        u16 first, last;
    } cases[] = {
        {0x400, 0x13FF, 0, 1, 4},
        {0x400, 0x13FE, 0xE3000103, 0, 0},
        {0x0, 0x10FFFF, 0xE3000103, 0, 0},  // beyond the code flash
        {0x800, 0x7FF, 0xE3000103, 0, 0},
    };
    for (const auto& c : cases) {
        Window(c.start, c.end);
        sim.commands.clear();
        EXPECT_EQ(Write(false, SELECT_WINDOW), c.result) << std::hex << c.start << "-" << c.end;
        if (c.result == 0) {
            EXPECT_EQ(sim.securityA[2], c.first);
            EXPECT_EQ(sim.securityA[4], c.last);
        } else {
            EXPECT_EQ(Count(0xA0), 0u);
        }
    }
}

TEST_F(PykOptionTest, UnsupportedSelectorsAndEmptyImagesSendNothing)
{
    // Selectors a type A device lacks are an error, while an image without options succeeds with
    // nothing sent.
    EXPECT_EQ(Write(false, 512), 0xE2000105u);
    HexBuffer out;
    EXPECT_EQ(Read(out, false, 513), 0xE2000105u);
    EXPECT_EQ(Write(true), 0u);
    EXPECT_TRUE(sim.commands.empty());
    const auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    EXPECT_EQ(begins.size(), 3u) << "every refusal still reports its operation";
}

TEST_F(PykOptionTest, TypeCSettingsEachHaveTheirCommand)
{
    TypeC(6);
    // FLAG_SPD is left out of this write although the image asks for it: the device would fall
    // silent and the other settings and the read-back could not follow.
    image.SetOption(PROTECTION, FLAG_B | FLAG_ID | FLAG_SPD);
    Window(0x800, 0x17FF);
    image.SetOption(WINDOW_FLAGS, 0x2u);
    image.SetOption(READ_PROTECTION, std::vector<u32>{0x800, 0x17FF});
    image.SetOption(READ_PROTECTION_FLAGS, 1u);
    const Bytes extra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    image.SetOption(EXTRA_OPTION, extra);
    image.SetOption(EXTRA_OPTION_FLAGS, 1u);
    const u8 btbls = 0x05;
    image.SetOption(BTBLS, 1, &btbls);
    image.SetOption(BTBLS_FLAGS, 1u);
    ASSERT_EQ(Write(true), 0u);
    EXPECT_EQ(Commands(), (Bytes{0xA6, 0xA0, 0xAC, 0xAB, 0xA5}));
    EXPECT_EQ(sim.btbls, 0xD5);
    EXPECT_EQ(sim.securityC, (std::array<u8, 3>{0xFD, 0xFE, 0xFF})) << "no serial-programming bit here";
    EXPECT_FALSE(sim.silent);
    // Each block number takes nine bits, low byte first, with bit 8 in bit 0 of the next byte and
    // the spare bits 1. Block 2 is 0x02 0xFE; block 5 would be 0x05 0xFE, and the flag clears bit
    // 7, giving 0x7E.
    EXPECT_EQ(sim.window, (std::array<u8, 4>{0x02, 0xFE, 0x05, 0x7E}));
    EXPECT_EQ(sim.readProtect, (std::array<u8, 4>{0x02, 0xFE, 0x05, 0x7E}));
    EXPECT_EQ(sim.extraOption.back(), 0xEF);
    EXPECT_EQ(Notices(EVENT_NOTICE_SECURITY), (std::vector<u32>{FLAG_B, FLAG_ID}));
    EXPECT_EQ(Notices(EVENT_NOTICE_OPTION), (std::vector<u32>{WINDOW, READ_PROTECTION, EXTRA_OPTION}));

    HexBuffer back;
    // Reading has to undo the packing: inverted bits become set flags again and the filler bits
    // disappear.
    ASSERT_EQ(Read(back, true), 0u);
    u32 value = 0;
    back.GetOption(PROTECTION, value);
    EXPECT_EQ(value, FLAG_B | FLAG_ID);
    back.GetOption(READ_PROTECTION_FLAGS, value);
    EXPECT_EQ(value, 1u);
    back.GetOption(EXTRA_OPTION_FLAGS, value);
    EXPECT_EQ(value, 1u);
    back.GetOption(WINDOW_FLAGS, value);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(back.GetOptionData(BTBLS), (Bytes{0x05}));
}

TEST_F(PykOptionTest, ReadProtectionRanges)
{
    TypeC(4);
    const struct {
        u32 start, end, result;
        // Equal start and end do not name a block: 0x800 would be block 2, but 0xFF is stored. A
        // range beginning in block 0 is refused, and 0x400 is block 1.
        u8 first;
    } cases[] = {{0x800, 0x800, 0, 0xFF}, {0, 0x7FF, 0xE3000103, 0}, {0x400, 0x7FF, 0, 0x01}};
    for (const auto& c : cases) {
        image.SetOption(READ_PROTECTION, std::vector<u32>{c.start, c.end});
        EXPECT_EQ(Write(false, 512), c.result) << std::hex << c.start;
        if (c.result == 0) {
            EXPECT_EQ(sim.readProtect[0], c.first);
        }
    }
}

TEST_F(PykOptionTest, TypeCBlockNumbersBeyondNineBitsAreRefusedBeforeAnythingIsSent)
{
    TypeC(4);
    device.memory.Clear();
    // Replaces the set-up's area by one large enough for block numbers of ten bits: 0x200000 /
    // 0x800 = 1024.
    AddArea(AREA_CODE_FLASH_1, 0, 0x200000, 256, 2048);  // 1,024 blocks
    const struct {
        u32 selector, start, end, result;
    } cases[] = {
        {SELECT_WINDOW, 0xFF800, 0xFFFFF, 0},  // block 511, the last that fits
        {SELECT_WINDOW, 0x100000, 0x10FFFF, 0xE3000103},
        {SELECT_WINDOW, 0x0, 0x1007FF, 0xE3000103},
        {SELECT_WINDOW, 0x1FF800, 0x1FFFFF, 0xE3000103},
        {512, 0x800, 0xFFFFF, 0},
        {512, 0x100000, 0x1007FF, 0xE3000103},  // blocks 512 to 512, not the 0 to 0 of their low bits
        {512, 0x800, 0x1007FF, 0xE3000103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector << ": " << std::hex << c.start << "-" << c.end);
        image.SetOption(c.selector == SELECT_WINDOW ? WINDOW : READ_PROTECTION, std::vector<u32>{c.start, c.end});
        sim.commands.clear();
        EXPECT_EQ(Write(false, c.selector), c.result);
        if (c.result != 0) {
            // The refusal comes before the first command, so the device keeps its old setting.
            EXPECT_TRUE(sim.commands.empty());
        } else if (c.selector == SELECT_WINDOW) {
            EXPECT_EQ(sim.window, (std::array<u8, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
            HexBuffer back;
            ASSERT_EQ(Read(back, false, SELECT_WINDOW), 0u);
            EXPECT_EQ(back.GetOptionDataUIntArray(WINDOW), (std::vector<u32>{c.start, c.end}));
        } else {
            EXPECT_EQ(sim.readProtect, (std::array<u8, 4>{0x01, 0xFE, 0xFF, 0xFF}));
        }
    }
}

TEST_F(PykOptionTest, SerialProgrammingAloneSendsNoSecurityCommand)
{
    TypeC(4);
    image.SetOption(PROTECTION, FLAG_SPD);
    ASSERT_EQ(Write(true), 0u);
    EXPECT_EQ(Count(0xA0), 0u);

    // Turning serial programming off is a task of its own, so that a caller can run it after
    // everything that still needs an answer.
    Task_WriteOptionIFPR_PYK disable(image);
    ASSERT_EQ(disable.Run(Session()), 0u);
    EXPECT_TRUE(sim.silent) << "the device took the setting and fell silent";
    EXPECT_EQ(Notices(EVENT_NOTICE_SECURITY).back(), FLAG_SPD);
}

TEST_F(PykOptionTest, TheDisableTaskDoesNothingOnTypeA)
{
    image.SetOption(PROTECTION, FLAG_SPD);
    Task_WriteOptionIFPR_PYK disable(image);
    // Success and not an error, so a caller may run the task without asking for the protection
    // type first.
    EXPECT_EQ(disable.Run(Session()), 0u);
    EXPECT_TRUE(sim.commands.empty());
}

TEST_F(PykOptionTest, ReadingBtblsOnProtocolCode4StoresNothing)
{
    TypeC(4);
    HexBuffer out;
    // Protocol code 4 has no such setting to read: the task succeeds, sends no 0xA7 and leaves the
    // output without an entry, not with a 0.
    ASSERT_EQ(Read(out, false, 576), 0u);
    EXPECT_TRUE(out.GetAvailableOptionType().empty());
    EXPECT_EQ(Count(0xA7), 0u);
}

TEST_F(PykOptionTest, CompareTakesTheKindsTheExpectedImageHolds)
{
    HexBuffer read;
    read.SetOption(WINDOW, std::vector<u32>{0x400, 0x7FF});
    read.SetOption(PROTECTION, FLAG_E | FLAG_SPD);
    read.SetOption(READ_PROTECTION_FLAGS, 1u);
    HexBuffer expected;
    expected.SetOption(WINDOW, std::vector<u32>{0x400, 0x7FF});
    // With the last argument false, the expected image decides what is compared; the flags that
    // only the read image holds do not count.
    Task_CompareOption_PYK windowOnly(expected, read, false);
    EXPECT_EQ(windowOnly.Run(Session()), 0u);
    EXPECT_EQ(Notices(EVENT_NOTICE_OPTION), (std::vector<u32>{WINDOW}));

    expected.SetOption(PROTECTION, FLAG_E);
    Task_CompareOption_PYK flags(expected, read, false);
    EXPECT_EQ(flags.Run(Session()), 0u) << "the serial-programming bit is not compared";
    expected.SetOption(PROTECTION, FLAG_W);
    Task_CompareOption_PYK differ(expected, read, false);
    EXPECT_EQ(differ.Run(Session()), 0xE300010Bu);

    expected.SetOption(PROTECTION, FLAG_E);
    recorder.information.clear();
    Task_CompareOption_PYK all(expected, read, true);
    EXPECT_EQ(all.Run(Session()), 0xE300010Bu) << "every kind, also those the expected image lacks";
    // A notice comes before its comparison, so the list ends with the kind that failed: the read
    // image has read-protection flags, the expected one none. BTBLS is missing from both images
    // and passes.
    EXPECT_EQ(Notices(EVENT_NOTICE_OPTION), (std::vector<u32>{BTBLS, PROTECTION, WINDOW, READ_PROTECTION}));
}

}  // namespace
