/*
 * Runs the ORV engine's erase, write, verify, blank check, checksum and read calls against a
 * simulated device and judges them by what the simulator ends up with. Tests seed sim.memory, a
 * sparse map in which an absent address is erased flash, call the engine, and then compare return
 * codes, the remaining bytes and the commands in sim.received. An empty sim.received shows that a
 * request was refused before anything was sent. Where commands are counted again after an earlier
 * call, the list is cleared in between.
 */
#include "OrvFixture.h"

namespace {

class OrvMemoryTest : public OrvFixture {};

TEST_F(OrvMemoryTest, EraseAllCoversEveryAreaKindAndClearsTheConfiguration)
{
    for (u32 a : {CODE1 + 0x10, CODE2 + 0x500, DATA1, BOOT + 0x3FF}) sim.memory[a] = 0x5A;
    // The trusted-memory block stays, so code flash 1 goes block by block.
    device.specialAreas = {{true, CODE1 + 0x400, CODE1 + 0x7FF}};
    sim.memory[CODE1 + 0x400] = 0x77;

    ASSERT_EQ(engine.Erase(AREA_SELECT_ALL, 0), 0u);
    // Comparing the whole map proves both halves at once: the seeded bytes are gone and the byte
    // in the special block is still there.
    EXPECT_EQ(sim.memory, (std::map<u32, u8>{{CODE1 + 0x400, 0x77}}));
    // Whole areas in the device's order, then the area kind outside it.
    EXPECT_EQ(sim.areaErases, (Bytes{0x10, 0x20, 0x01}));
    EXPECT_EQ(CountCommand(0x12), 7u);
    EXPECT_EQ(Commands().back(), 0x1C);

    sim.received.clear();
    sim.memory[DATA1] = 1;
    ASSERT_EQ(engine.Erase(AREA_SELECT_MEMORY, 0), 0u);
    EXPECT_EQ(CountCommand(0x1C), 0u);
    EXPECT_FALSE(Holds(DATA1));
}

TEST_F(OrvMemoryTest, EraseRefusesWhatItCannotErase)
{
    EXPECT_EQ(engine.Erase(AREA_CONFIG, 0), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(engine.RangeEraseArray(Ranges({{CODE1, CODE1 + 0x3FE}}), 0), qvlerr::INVALID_ADDRESS);
    // Both ends sit on block boundaries here, so the refusal comes from the range running out of
    // one area into another. The case before fails for a different reason: its end, 0x3FE, is one
    // byte short of a full block.
    EXPECT_EQ(engine.RangeEraseArray(Ranges({{CODE1_END - 0x3FF, CODE2 + 0x3FF}}), 0), qvlerr::INVALID_ADDRESS);
    EXPECT_TRUE(sim.received.empty());
    // A range outside the device's own order is erased too, never skipped.
    sim.memory[CODE2] = 1;
    ASSERT_EQ(engine.RangeEraseArray(Ranges({{CODE2, CODE2 + 0x3FF}}), 0), 0u);
    EXPECT_FALSE(Holds(CODE2));
}

TEST_F(OrvMemoryTest, WriteErasesTheTouchedBlocksAndWritesWholeWriteUnits)
{
    sim.memory[CODE1 + 0x7F0] = 0x00;  // old contents of the same block
    HexBuffer image;
    const Bytes data = {1, 2, 3, 4, 5};
    ASSERT_EQ(image.SetData(CODE1 + 0x402, 5, data.data(), 0), 0u);

    ASSERT_EQ(engine.Write(image, AREA_SELECT_MEMORY, 0x10000), 0u);
    EXPECT_EQ(BeginOperations(), (std::vector<u32>{EVENT_OP_ERASE, EVENT_OP_WRITE, EVENT_OP_VERIFY}));
    std::map<u32, u8> expected;
    // The five bytes at 0x402 to 0x406 grow to 0x400 to 0x407, with 0xFF as padding on both sides.
    // The full map comparison below also requires the old byte at 0x7F0 to be gone, although the
    // image has no data there.
    const Bytes widened = {0xFF, 0xFF, 1, 2, 3, 4, 5, 0xFF};
    for (u32 i = 0; i < widened.size(); ++i) expected[CODE1 + 0x400 + i] = widened[i];
    EXPECT_EQ(sim.memory, expected);

    // With the fill bit the whole code flash is written.
    sim.memory.clear();
    ASSERT_EQ(engine.Write(image, AREA_CODE_FLASH_1, 0x1000), 0u);
    // The simulator keeps an entry for each byte written, 0xFF filler included, so the number of
    // entries equals the size of the area.
    EXPECT_EQ(sim.memory.size(), u64{CODE1_END - CODE1 + 1});
}

TEST_F(OrvMemoryTest, WritingWithoutEraseOverProgrammedFlashFails)
{
    sim.memory[CODE1] = 0x00;
    HexBuffer image;
    const Bytes data(16, 0xA5);
    image.SetData(CODE1, 16, data.data(), 0);
    // Either option bit alone must suppress the erase, so the 0x00 at CODE1 is still programmed
    // when the write reaches it and the device's error comes back.
    for (u32 noErase : {0x20u, 0x40u}) {
        sim.received.clear();
        EXPECT_EQ(engine.RangeWriteArray(image, Ranges({{CODE1, CODE1 + 0xF}}), noErase), qvlerr::DEVICE_WRITE);
        EXPECT_EQ(CountCommand(0x12), 0u);
        EXPECT_EQ(GetResult(), qvlerr::DEVICE_WRITE);
    }
}

TEST_F(OrvMemoryTest, NothingToWriteTouchesNoDevice)
{
    HexBuffer empty;
    EXPECT_EQ(engine.Write(empty, AREA_SELECT_ALL, 0), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(engine.RangeWriteArray(empty, Ranges({{CODE1, CODE1_END}}), 0), qvlerr::NO_DATA_IN_RANGE);
    // The image is empty here too, yet the address error wins: ranges are checked before the
    // engine looks for data.
    EXPECT_EQ(engine.RangeWriteArray(empty, Ranges({{CODE1_END, CODE2}}), 0), qvlerr::INVALID_ADDRESS);
    EXPECT_TRUE(sim.received.empty());
}

TEST_F(OrvMemoryTest, CancelDuringWriteAbortsTheTransfer)
{
    HexBuffer image;
    const Bytes data(0x1000, 0x3C);
    image.SetData(CODE1, 0x1000, data.data(), 0);
    // A nonzero reply to a progress event cancels the call. Option 0x20 leaves the erase out, so
    // the progress comes from the write itself. Of the 4096 bytes, four pieces of 1024, just the
    // first arrives.
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS ? 1u : 0u;
    };
    EXPECT_EQ(engine.RangeWriteArray(image, Ranges({{CODE1, CODE1 + 0xFFF}}), 0x20), qvlerr::CANCELED);
    EXPECT_EQ(sim.aborts, 1u);
    ASSERT_FALSE(sim.received.empty());
    EXPECT_EQ(sim.received.back().command, 0x93);
    EXPECT_EQ(sim.memory.size(), 1024u);  // one piece, then the abort
}

TEST_F(OrvMemoryTest, VerifyFindsTheFirstDifference)
{
    HexBuffer image;
    const Bytes data(0x20, 0x11);
    image.SetData(DATA1, 0x20, data.data(), 0);
    Program(DATA1, data);
    sim.memory[DATA1 + 0x13] = 0x12;

    EXPECT_EQ(engine.RangeVerifyArray(image, Ranges({{DATA1, DATA1 + 0x1F}}), 0), qvlerr::DATA_MISMATCH);
    EXPECT_EQ(GetResult(), qvlerr::DATA_MISMATCH);
    EXPECT_NE(GetResultInternalMessage().find("00200013"), std::string::npos) << GetResultInternalMessage();
    // The device's own compare reports its verify error instead.
    EXPECT_EQ(engine.RangeVerifyArray(image, Ranges({{DATA1, DATA1 + 0x1F}}), 0x80), qvlerr::DEVICE_VERIFY);
    sim.memory[DATA1 + 0x13] = 0x11;
    EXPECT_EQ(engine.Verify(image, AREA_DATA_FLASH_1, 0x80), 0u);
    EXPECT_EQ(link.timeout, 2000u);
}

TEST_F(OrvMemoryTest, BlankCheckLeavesOutSpecialAreas)
{
    device.specialAreas = {{true, BOOT, BOOT + 0xFF}};
    sim.memory[BOOT] = 0;
    u32 blank = 9;
    // The programmed byte lies in the special area, so neither call sees it. The check by area
    // answers 2, blank with something left out, while the check by range answers a plain 1. Once a
    // byte outside the special area is programmed, the answer is 0.
    ASSERT_EQ(engine.BlankCheck(AREA_USER_BOOT_1, 0, &blank), 0u);
    EXPECT_EQ(blank, 2u);
    ASSERT_EQ(engine.RangeBlankCheck(BOOT, BOOT_END, 0, &blank), 0u);
    EXPECT_EQ(blank, 1u);
    sim.memory[BOOT + 0x100] = 0;
    ASSERT_EQ(engine.BlankCheck(AREA_USER_BOOT_1, 0, &blank), 0u);
    EXPECT_EQ(blank, 0u);
    EXPECT_EQ(GetResult(), 0u);
}

TEST_F(OrvMemoryTest, Checksums)
{
    Program(DATA1, {1, 2, 3, 0xF0});
    u32 sum = 0;
    ASSERT_EQ(engine.CheckSum(1, AREA_DATA_FLASH_1, 0, &sum), 0u);
    // Kind 1 adds up bytes, and erased ones count as 0xFF: 246 for the four programmed bytes plus
    // 255 * 1020 = 260100 gives 260346.
    EXPECT_EQ(sum, 1u + 2 + 3 + 0xF0 + 0xFFu * (0x400 - 4));
    EXPECT_EQ(sim.received[0].payload, (Bytes{0x20}));

    // The catalogue check value of CRC-32/MPEG-2.
    Program(BOOT, {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    ASSERT_EQ(engine.RangeCheckSum(2, BOOT, BOOT + 8, 0, &sum), 0u);
    EXPECT_EQ(sum, 0x0376E6E7u);

    struct Case {
        u32 kind, area, expected;
    };
    for (const Case& c : {Case{3, AREA_DATA_FLASH_1, qvlerr::INVALID_ARGUMENT},
                          Case{1, AREA_CODE_FLASH_3, qvlerr::AREA_TYPE_NOT_SUPPORTED},
                          Case{1, AREA_CONFIG, qvlerr::AREA_TYPE_NOT_SUPPORTED}}) {
        EXPECT_EQ(engine.CheckSum(c.kind, c.area, 0, &sum), c.expected) << c.kind << " " << c.area;
    }
    // The byte sum is offered for whole areas but not for address ranges, so kind 1 is refused
    // even over a complete area.
    EXPECT_EQ(engine.RangeCheckSum(1, BOOT, BOOT_END, 0, &sum), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(engine.RangeCheckSum(2, CODE1_END, CODE2, 0, &sum), qvlerr::INVALID_ADDRESS);
}

TEST_F(OrvMemoryTest, ReadSkippingBlankUnitsLeavesThemAbsent)
{
    Program(DATA1 + 0x20, {9, 8});
    HexBuffer image;
    ASSERT_EQ(engine.RangeReadArray(image, Ranges({{DATA1, DATA1 + 0x3F}}), 0x100), 0u);
    const AddressRange held = image.GetDataRange(DATA1, DATA1_END);
    ASSERT_EQ(held.GetCount(), 1u);
    EXPECT_EQ(held.GetList()[0].start, DATA1 + 0x20);
    // Blank skipping works in units of 16 bytes: two programmed bytes bring in all of 0x20 to
    // 0x2F, and the other units stay absent from the image.
    EXPECT_EQ(held.GetList()[0].end, DATA1 + 0x2F);

    HexBuffer all;
    ASSERT_EQ(engine.RangeReadArray(all, Ranges({{DATA1, DATA1 + 0x3F}}), 0), 0u);
    EXPECT_FALSE(all.GetDataRange(DATA1, DATA1 + 0x3F).IsEmpty());
    u8 b = 0;
    all.GetData(DATA1 + 0x21, 1, &b, 0);
    EXPECT_EQ(b, 8);
}

}  // namespace
