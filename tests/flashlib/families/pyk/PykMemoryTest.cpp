/*
 * Runs the erase, write, verify, blank check and checksum tasks directly on the framed device, and
 * the program and CRC tasks on the low-power one. No engine is involved, so the set-up supplies
 * what a connect would: a device past its mode byte, a protocol code and, through Areas or
 * AddArea, the memory layout. Layout and simulator have to agree before a task runs, because the
 * tasks cut their ranges by the areas while the device works by its own settings. Results are
 * judged by return codes, the simulator's logs and the timeouts set on the link.
 */
#include <gtest/gtest.h>

#include "families/pyk/Task_Memory_PYK.h"
#include "flashlib/families/pyk/PykFixture.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 DATA = 0xF1000;

class PykMemoryTest : public PykFixture {
protected:
    void SetUp() override
    {
        PykFixture::SetUp();
        InBootMode();
        device.protocolCode = 1;
    }

    // Replaces the layout and gives the simulator the same erase unit, so one test can go through
    // several geometries. The data flash uses the write unit for erasing too.
    void Areas(u32 write, u32 erase)
    {
        device.memory.Clear();
        AddArea(AREA_CODE_FLASH_1, 0, 0x10000, write, erase);
        AddArea(AREA_DATA_FLASH_1, DATA, 0x1000, write, write);
        sim.eraseUnit = erase;
        sim.dataEnd = DATA + 0xFFF;
    }

    void Fill(u32 start, u32 count, u8 seed)
    {
        std::vector<u8> bytes(count);
        for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(seed + i * 7);
        image.SetData(start, count, bytes.data(), 0);
    }

    HexBuffer image;
};

TEST_F(PykMemoryTest, EraseSendsOneCommandPerEraseBlock)
{
    const struct {
        u32 unit;
        std::vector<u32> blocks;
    } cases[] = {{1024, {0, 0x400, 0x800}}, {2048, {0, 0x800}}};
    // The range ends at 0xBFF. With 1024-byte blocks that is three commands; with 2048 the second
    // block, 0x800, reaches on to 0xFFF, and still one command per block is sent.
    for (const auto& c : cases) {
        Areas(256, c.unit);
        sim.erased.clear();
        Task_Erase_PYK task(Ranges({{0, 0xBFF}}), false);
        ASSERT_EQ(task.Run(Session()), 0u);
        EXPECT_EQ(sim.erased, c.blocks) << c.unit;
    }
}

TEST_F(PykMemoryTest, EraseTakesTheDataFlashFirstOnProtocolCode5AndReleasesLast)
{
    Areas(1024, 1024);
    const AddressRange both = Ranges({{0, 0x3FF}, {DATA, DATA + 0x3FF}});
    Task_Erase_PYK codeFirst(both, true);
    ASSERT_EQ(codeFirst.Run(Session()), 0u);
    EXPECT_EQ(sim.erased, (std::vector<u32>{0, DATA}));
    EXPECT_EQ(Commands().back(), 0xA2) << "security release after both passes";
    sim.erased.clear();
    sim.commands.clear();
    // The range list stays the same with the code flash first; protocol code 5 alone turns the
    // order round.
    device.protocolCode = 5;
    Task_Erase_PYK dataFirst(both, false);
    ASSERT_EQ(dataFirst.Run(Session()), 0u);
    EXPECT_EQ(sim.erased, (std::vector<u32>{DATA, 0}));
    EXPECT_EQ(Count(0xA2), 0u);

    sim.commands.clear();
    // Makes the device answer each erase command with status 0x1A, which the task reports as
    // 0xE1000012.
    sim.statusFor[0x22] = 0x1A;
    Task_Erase_PYK failing(both, true);
    EXPECT_EQ(failing.Run(Session()), 0xE1000012u);
    EXPECT_EQ(Count(0xA2), 0u) << "no release after a failed erase";
}

TEST_F(PykMemoryTest, WriteSendsOneCommandBlocksAndTheInternalVerifyStatus)
{
    Areas(1024, 1024);
    Fill(0x400, 0x400, 3);
    // A value of the test's own, so that the log shows the task restoring the earlier timeout and
    // not some fixed one.
    link.timeout = 4000;
    Task_Write_PYK task(Ranges({{0x400, 0x7FF}}), image);
    ASSERT_EQ(task.Run(Session()), 0u);
    EXPECT_EQ(Commands(), (Bytes{0x40}));
    // 0x400 bytes go out as four frames of 256; 0x17 says that more follow and 0x03 closes the
    // last.
    EXPECT_EQ(sim.dataFrameEnds, (Bytes{0x17, 0x17, 0x17, 0x03}));
    EXPECT_EQ(link.timeouts, (std::vector<u32>{15000, 4000})) << "only around the internal verify status";
    for (u32 a = 0x400; a < 0x800; ++a) ASSERT_EQ(sim.Read(a), static_cast<u8>(3 + (a - 0x400) * 7)) << a;

    // Protection type C devices send no internal verify status.
    device.protocolCode = 4;
    sim.protectionC = true;
    link.timeouts.clear();
    Fill(0x800, 0x100, 1);
    Task_Write_PYK typeC(Ranges({{0x800, 0x8FF}}), image);
    ASSERT_EQ(typeC.Run(Session()), 0u);
    EXPECT_TRUE(link.timeouts.empty());
}

TEST_F(PykMemoryTest, SecureWriteNeedsBothPasswordsOf16Bytes)
{
    Areas(1024, 1024);
    device.protocolCode = 5;
    Fill(0, 0x400, 9);
    const Bytes first(16, 0xA1), second(16, 0xB2);
    // The order is crossed: the simulator's first key is the second password given to the image.
    sim.secureKey1 = second;
    sim.secureKey2 = first;
    ASSERT_EQ(image.SetSecureLoaderPassword(16, first.data(), second.data()), 0u);
    // The failure is put in a data frame on purpose: its status must be reported under the command
    // that began the write, 0x41, and not under 0x40.
    sim.failDataFrame = 1;
    Task_Write_PYK failing(Ranges({{0, 0x3FF}}), image);
    EXPECT_EQ(failing.Run(Session()), 0xE1000011u);
    EXPECT_EQ(Commands(), (Bytes{0x41}));
    EXPECT_EQ(GetResultInternalMessage(), "Command: 41, Response: 1C") << "data statuses converted with 0x41";

    HexBuffer shortKeys;
    shortKeys.SetData(0, 4, first.data(), 0);
    // Passwords of 8 bytes are accepted by the image, yet the write does not use them and falls
    // back to the plain command 0x40.
    ASSERT_EQ(shortKeys.SetSecureLoaderPassword(8, first.data(), second.data()), 0u);
    sim.commands.clear();
    sim.failDataFrame = -1;
    sim.memory.clear();
    Task_Write_PYK plain(Ranges({{0, 0x3FF}}), shortKeys);
    EXPECT_EQ(plain.Run(Session()), 0u);
    EXPECT_EQ(Commands(), (Bytes{0x40}));
}

TEST_F(PykMemoryTest, AWriteOverUnerasedFlashFailsWithTheDevicesWriteError)
{
    Areas(1024, 1024);
    sim.memory[0x10] = 0x00;
    Fill(0, 0x400, 1);
    Task_Write_PYK task(Ranges({{0, 0x3FF}}), image);
    EXPECT_EQ(task.Run(Session()), 0xE1000011u);
    // 0x27F ends inside a write unit of 1024, so the range is refused with another error than the
    // device's own.
    Task_Write_PYK partial(Ranges({{0, 0x27F}}), image);
    EXPECT_EQ(partial.Run(Session()), 0xE2000005u) << "no whole blocks";
}

TEST_F(PykMemoryTest, ACancelRequestEndsTheWriteAfterTheBlockInProgress)
{
    Areas(1024, 1024);
    Fill(0, 0x400, 1);
    u32 steps = 0;
    // The reply 1 asks for the cancel at the third progress event. The write has four frames, so
    // three arrive and the fourth is not sent; the end event carries the same code as the return
    // value.
    recorder.informationReply = [&](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS && ++steps == 3 ? 1u : 0u;
    };
    Task_Write_PYK task(Ranges({{0, 0x3FF}}), image);
    EXPECT_EQ(task.Run(Session()), 0xE3000001u);
    EXPECT_EQ(sim.dataFrameEnds.size(), 3u);
    const auto ends = recorder.OfKind(EVENT_INFO_END);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().b, 0xE3000001u);
}

TEST_F(PykMemoryTest, VerifyLetsTheDeviceCompare)
{
    Areas(256, 2048);
    Fill(0, 0x200, 5);
    // Puts Fill's pattern straight into the flash, so the verify does not depend on a write task.
    for (u32 a = 0; a < 0x200; ++a) sim.memory[a] = static_cast<u8>(5 + a * 7);
    Task_Verify_PYK same(Ranges({{0, 0x1FF}}), image);
    ASSERT_EQ(same.Run(Session()), 0u);
    EXPECT_EQ(Commands(), (Bytes{0x13}));
    // In the second 256-byte frame: a difference after a matching first frame must still fail the
    // verify.
    sim.memory[0x180] ^= 0xFF;
    Task_Verify_PYK differs(Ranges({{0, 0x1FF}}), image);
    EXPECT_EQ(differs.Run(Session()), 0xE1000010u);
}

TEST_F(PykMemoryTest, BlankCheckAndChecksums)
{
    Areas(1024, 1024);
    link.timeout = 4000;
    Task_BlankCheck_PYK blank(Ranges({{0, 0x3FF}}), true);
    ASSERT_EQ(blank.Run(Session()), 0u);
    EXPECT_EQ(sim.commands.back().data.back(), 1) << "the whole-device flag";
    sim.memory[0x3FF] = 0x12;
    Task_BlankCheck_PYK notBlank(Ranges({{0, 0x3FF}}), false);
    EXPECT_EQ(notBlank.Run(Session()), 0xE100000Fu);
    // Each run raises the timeout and puts 4000 back, the failed one as well.
    EXPECT_EQ(link.timeouts, (std::vector<u32>{10000, 4000, 10000, 4000}));

    sim.memory.clear();
    sim.memory[0] = 0x12;
    sim.memory[1] = 0x22;  // a device sum of 0 - (0x34 + 0xFE x 0xFF)
    u16 sub = 0, add = 0;
    Task_CheckSum_PYK subtractive(0, 0xFF, false, &sub);
    ASSERT_EQ(subtractive.Run(Session()), 0u);
    Task_CheckSum_PYK additive(0, 0xFF, true, &add);
    ASSERT_EQ(additive.Run(Session()), 0u);
    // 0x34 + 0xFE x 0xFF is 0xFD36, the additive form; the subtractive one is 0x10000 - 0xFD36 =
    // 0x02CA.
    EXPECT_EQ(static_cast<u16>(sub + add), 0);
    EXPECT_EQ(add, static_cast<u16>(0x34 + 0xFE * 0xFF));
}

// The canned reply is a status frame and a data frame with the sum low byte first. In each frame
// length, data and check byte add up to 0 modulo 256, as in 0x02 + 0x34 + 0x12 + 0xB8 = 0x100; a
// changed sum needs a new check byte.
TEST_F(PykMemoryTest, TheAdditiveFormNegatesTheDevicesSum)
{
    Areas(1024, 1024);
    // A device sum of 0x1234 is 0xEDCC in the additive form.
    link.SetDevice([](const Bytes&) { return Bytes{0x02, 0x01, 0x06, 0xF9, 0x03, 0x02, 0x02, 0x34, 0x12, 0xB8, 0x03}; });
    u16 sum = 0;
    Task_CheckSum_PYK task(0, 0xFF, true, &sum);
    ASSERT_EQ(task.Run(Session()), 0u);
    EXPECT_EQ(sum, 0xEDCC);
}

class PykLowPowerMemoryTest : public PykFixture {
protected:
    void SetUp() override
    {
        PykFixture::SetUp();
        UseLowPower();
        // Takes the simulator past its mode byte, which must arrive before any command.
        lp.Feed({0x00});
        device.protocolCode = 2;
    }
};

TEST_F(PykLowPowerMemoryTest, EraseAndProgramCoversTheWholeArea)
{
    // The byte must match the area: (0x03 + 1) x 256 = 1024 bytes here, and (0x7F + 1) x 256 = 32
    // KiB in the next test.
    lp.codeSizeByte = 0x03;
    AddArea(AREA_CODE_FLASH_1, 0, 1024, 1024, 1024);
    lp.memory[0x3F0] = 0x00;  // erased by the pass
    HexBuffer image;
    const Bytes bytes = {1, 2, 3, 4, 5};
    image.SetData(0x100, 5, bytes.data(), 0);
    Task_ChipEP_PYKLP task(Ranges({{0, 0x3FF}}), image);
    ASSERT_EQ(task.Run(Session()), 0u);
    EXPECT_EQ(lp.Read(0x102), 3);
    EXPECT_EQ(lp.Read(0x3F0), 0xFF);
    // 1024 bytes in groups of 4. The image holds just 5 bytes, so the rest of the area is sent as
    // well.
    EXPECT_EQ(lp.groups, 256u);
    u16 crc = 0;
    Task_ChipCRC_PYKLP sum(0, 0x3FF, &crc);
    ASSERT_EQ(sum.Run(Session()), 0u);
    EXPECT_EQ(crc, lp.Crc(true));
}

TEST_F(PykLowPowerMemoryTest, AnAreaOfAnotherSizeIsRefusedBeforeAnyData)
{
    lp.codeSizeByte = 0x7F;  // 32 KiB
    // 16 KiB against the device's 32 KiB. The sizes are compared before the first group, so the
    // refusal leaves the flash as it was.
    AddArea(AREA_CODE_FLASH_1, 0, 0x4000, 0x4000, 0x4000);
    HexBuffer image;
    Task_ChipEP_PYKLP task(Ranges({{0, 0x3FFF}}), image);
    EXPECT_EQ(task.Run(Session()), 0xE3000107u);
    EXPECT_EQ(lp.groups, 0u);
    lp = sim::PykLpSim();
    lp.codeSizeByte = 0x7F;
    lp.Feed({0x00});
    u16 crc = 0;
    Task_ChipCRC_PYKLP sum(0, 0x3FFF, &crc);
    EXPECT_EQ(sum.Run(Session()), 0xE3000107u);
}

}  // namespace
