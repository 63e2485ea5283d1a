/*
 * Exercises the baud-rate, erase, write, read, verify, blank-check and checksum tasks on a
 * simulated device, judging them by result code, command frames and simulated memory. SetUp
 * connects first, because the tasks rely on the device description that connecting fills in. A
 * test that changes the simulator's areas has to initialise the description and call Connect
 * again. Replies and faults are steered through the recorder's hooks, the simulator's status
 * fields or a replaced link handler.
 */
#include <algorithm>

#include "families/generic/Task_Connect_Generic.h"
#include "families/generic/Task_Memory_Generic.h"
#include "families/generic/Task_SetupBaudrate_Generic.h"
#include "flashlib/families/generic/GenericTaskFixture.h"
#include "image/HexBuffer.h"

namespace {

// Tasks on a device that the connect task has identified.
class GenericTasksTest : public GenericTaskFixture {
protected:
    void SetUp() override
    {
        GenericTaskFixture::SetUp();
        Connect();
    }
    // Clears the commands, events and time-outs that connecting caused, so the exact lists
    // compared later hold only what the tested task did.
    void Connect()
    {
        u8 code = 0;
        Task_Connect_Generic task(1, 0, 0, &code);
        ASSERT_EQ(task.Run(Session()), 0u) << GetResultInternalMessage();
        sim->commands.clear();
        recorder.information.clear();
        link.timeouts.clear();
    }
    u32 Baud(u8 system = 0x04, u8 peripheral = 0)
    {
        Task_SetupBaudrate_Generic task(115200, 12000000, system, peripheral);
        return task.Run(Session());
    }
    std::vector<Bytes> CommandsOf(u8 command) const
    {
        std::vector<Bytes> out;
        for (const auto& c : sim->commands)
            if (c[0] == command) out.push_back(c);
        return out;
    }
    AddressRange Range(u32 start, u32 end)
    {
        AddressRange r;
        r.AddTail(start, end);
        return r;
    }
};

TEST_F(GenericTasksTest, BaudRateWithOneRatioList)
{
    link.timeout = 3000;
    ASSERT_EQ(Baud(0x04, 0), 0u);
    // The rate goes out in units of 100 (115200 gives 0x0480) and the input clock in units of
    // 10000 (12000000 gives 0x04B0), followed by a count of one ratio and the ratio 4. The last
    // byte brings the frame's sum to 0 modulo 256: the others add up to 0x182, so it is 0x7E.
    EXPECT_EQ(CommandsOf(0x3F).at(0), (Bytes{0x3F, 0x06, 0x04, 0x80, 0x04, 0xB0, 0x01, 0x04, 0x7E}));
    // 12 MHz times the ratio 4. A peripheral ratio of 0 is left out of the frame and leaves that
    // clock at 0.
    EXPECT_EQ(device.systemClock, 48000000u);
    EXPECT_EQ(device.peripheralClock, 0u);
    EXPECT_EQ(Warnings(), std::vector<u32>{0x83000101});
    // The time-out is raised for the rate change and then put back to the value the caller had
    // set.
    EXPECT_EQ(link.timeouts, (std::vector<u32>{90000, 3000}));

    ASSERT_EQ(Baud(0x04, 0xFE), 0u);
    EXPECT_EQ(device.peripheralClock, 6000000u) << "0xFE divides the input by 2";
}

TEST_F(GenericTasksTest, StatusHidingTheUserBootAreaMovesItLast)
{
    sim->userBootAreas = {{0x200000, 0x201FFF}};
    sim->dataAreaBits = 0x05;
    // The description still holds the areas of the first connect, so it is reset and filled again
    // from the changed simulator.
    device.Initialize();
    device.deviceType = 1;
    Connect();
    ASSERT_EQ(device.memory.GetAreas().front().type, 1u);
    sim->finishStatus = 0x06;
    ASSERT_EQ(Baud(), 0u);
    const auto& areas = device.memory.GetAreas();
    EXPECT_EQ(areas.back().type, 0x100u);
    EXPECT_EQ(areas.back().eraseUnit, 0u);
    EXPECT_EQ(Warnings(), std::vector<u32>{0x83000101});
}

TEST_F(GenericTasksTest, IdCodePhase)
{
    sim->finishStatus = 0x16;
    const Bytes good(16, 0x11);
    const Bytes wrong(16, 0x22);

    // A stored code the device accepts: the caller is not asked.
    device.SetConnectInfo(DeviceInfo::CONNECT_KIND_ID_CODE, 16, good.data());
    ASSERT_EQ(Baud(), 0u);
    EXPECT_TRUE(recorder.queries.empty());
    EXPECT_TRUE(Warnings().empty());

    // A refused stored code: the caller is asked from the second try on;
    // the fourth try succeeds after three warnings and replaces the stored code.
    device.SetConnectInfo(DeviceInfo::CONNECT_KIND_ID_CODE, 16, wrong.data());
    sim->idCode = good;
    const std::vector<Bytes> answers = {wrong, wrong, good};
    size_t next = 0;
    recorder.queryAnswer = wrong;
    // The warning about a refused code comes before the next question, so the hook prepares that
    // question's answer. The stored code fails, then wrong, wrong and good are supplied in turn:
    // four tries, three questions, three warnings.
    recorder.informationReply = [&](const CallbackRecorder::Information& i) {
        if (i.kind == EVENT_INFO_WARNING && next < answers.size()) recorder.queryAnswer = answers[next++];
        return 0u;
    };
    const u32 result = Baud();
    ASSERT_EQ(result, 0u) << GetResultInternalMessage();
    EXPECT_EQ(recorder.queries.size(), 3u);
    EXPECT_EQ(Warnings(), (std::vector<u32>{0x83000001, 0x83000001, 0x83000001}));
    EXPECT_EQ(*device.GetConnectData(DeviceInfo::CONNECT_KIND_ID_CODE), good);

    // Ten refusals end with the device's authentication error.
    device.SetConnectInfo(DeviceInfo::CONNECT_KIND_ID_CODE, 16, wrong.data());
    recorder.information.clear();
    recorder.queries.clear();
    recorder.informationReply = nullptr;
    recorder.queryAnswer = wrong;
    EXPECT_EQ(Baud(), 0xE1000007u);
    EXPECT_EQ(Warnings().size(), 10u);

    // A caller who declines cancels.
    recorder.queryReply = 1;
    // The stored code is refused first; that refusal is what brings up the question the caller
    // then declines.
    EXPECT_EQ(Baud(), 0xE3000001u);
}

TEST_F(GenericTasksTest, EraseAllErasesEveryBlockWithoutAMessageOfItsOwn)
{
    sim->userBootAreas = {{0x200000, 0x201FFF}};
    device.Initialize();
    device.deviceType = 1;
    Connect();
    sim->memory[0x4000] = 0x12;
    sim->memory[0x100010] = 0x34;
    // These two statuses lead the baud-rate task into the ID code phase and, once the code is
    // accepted, on to erasing the whole device. The stored code is the simulator's own, so no
    // question interrupts.
    sim->finishStatus = 0x16;
    sim->idAcceptStatus = 0x56;
    device.SetConnectInfo(DeviceInfo::CONNECT_KIND_ID_CODE, 16, sim->idCode.data());
    ASSERT_EQ(Baud(), 0u) << GetResultInternalMessage();
    EXPECT_TRUE(recorder.OfKind(EVENT_INFO_MESSAGE).empty());
    EXPECT_TRUE(sim->memory.empty());
    EXPECT_EQ(sim->erasedBlocks.size(), sim->blocks.size()) << "code and data blocks, never the user boot block";
    const auto erases = CommandsOf(0x58);
    // The erase phase is closed by block number 0xFF before the final 0x4F goes out. Its checksum
    // follows from 0x58 + 0x01 + 0xFF = 0x158, whose low byte needs 0xA8 to reach 0.
    EXPECT_EQ(erases.back(), (Bytes{0x58, 0x01, 0xFF, 0xA8}));
    EXPECT_EQ(sim->commands.back(), Bytes{0x4F});
    EXPECT_TRUE(device.memory.GetAreaAddress(0x100, MemoryInfo::Any).IsEmpty());
}

TEST_F(GenericTasksTest, BaudRateFailuresKeepTheTimeout)
{
    link.timeout = 1500;
    // Both failures strike after the time-out has been raised, so the error paths have to restore
    // it too.
    sim->silent = {0x40};
    EXPECT_EQ(Baud(), 0xE4000003u);
    EXPECT_EQ(link.timeout, 1500u);
    sim->silent.clear();
    sim->finishStatus = 0x99;
    EXPECT_EQ(Baud(), 0xE300010Du);
    // A status the task does not know is reported in the message, as the number alone would not be
    // found in the result code.
    EXPECT_EQ(GetResultInternalMessage(), "0x99");
}

TEST_F(GenericTasksTest, EraseWalksBlocksAndAlwaysEndsThePhase)
{
    EXPECT_EQ(Task_Erase_Generic(AddressRange()).Run(Session()), 0u);
    EXPECT_TRUE(sim->commands.empty());
    EXPECT_TRUE(recorder.information.empty()) << "an empty erase reports nothing";

    sim->memory[0x2100] = 1;
    ASSERT_EQ(Task_Erase_Generic(Range(0x0000, 0x7FFF)).Run(Session()), 0u);
    // The 32 KB range is covered by four 8 KB blocks, erased in rising order and named by their
    // start addresses.
    EXPECT_EQ(sim->erasedBlocks, (std::vector<u32>{0x0000, 0x2000, 0x4000, 0x6000}));
    EXPECT_TRUE(sim->memory.empty());
    EXPECT_EQ(CommandsOf(0x58).back(), (Bytes{0x58, 0x01, 0xFF, 0xA8}));

    // The second block fails: the end marker still goes out, the failure stays.
    sim->commands.clear();
    size_t seen = 0;
    // Fails the second block without passing it to the simulator. The end marker is excluded
    // before the counter moves, so only real block erases are counted, and the frame is recorded
    // by hand because the simulator never sees it.
    link.SetDevice([&](const Bytes& chunk) {
        if (chunk[0] == 0x58 && chunk[2] != 0xFF && ++seen == 2) {
            sim->commands.push_back(chunk);
            return Bytes{0xD8, 0x51};
        }
        return sim->Feed(chunk);
    });
    EXPECT_EQ(Task_Erase_Generic(Range(0x0000, 0x7FFF)).Run(Session()), 0xE1000012u);
    EXPECT_EQ(CommandsOf(0x58).back(), (Bytes{0x58, 0x01, 0xFF, 0xA8}));
    // The end marker succeeds after the failed block, and that success must not overwrite the
    // stored failure.
    EXPECT_EQ(GetResult(), 0xE1000012u);
    EXPECT_EQ(Task_Erase_Generic(Range(0x300000, 0x300FFF)).Run(Session()), 0xE2000005u);
}

TEST_F(GenericTasksTest, EraseReachesTheLastByteOfARangeOfOneByteBlocks)
{
    sim->userAreas = {{0x0000, 0x03FF}};
    sim->dataAreaBits = 0x00;
    sim->extendedBlocks = true;
    sim->blocks.clear();
    // With one byte per block, block number and address are equal, and 1024 blocks are more than a
    // one-byte block number can name.
    for (u32 a = 0; a < 0x400; ++a) sim->blocks.push_back({a, a});
    device.Initialize();
    device.deviceType = 1;
    Connect();
    ASSERT_TRUE(device.extendedBlockAddressing);

    // 0x100 is the first number that no longer fits in a byte, 0x3FE to 0x3FF ends on the last
    // block, and the third case walks them all.
    struct Case {
        u32 start, end;
    } cases[] = {{0x100, 0x100}, {0x3FE, 0x3FF}, {0x000, 0x3FF}};
    for (const Case& c : cases) {
        // Refilled for each case, so the 0xFF found afterwards comes from this case's erase.
        for (u32 a = 0; a < 0x400; ++a) sim->memory[a] = 0x00;
        sim->erasedBlocks.clear();
        ASSERT_EQ(Task_Erase_Generic(Range(c.start, c.end)).Run(Session()), 0u) << GetResultInternalMessage();
        std::vector<u32> expected;
        for (u32 a = c.start; a <= c.end; ++a) expected.push_back(a);
        EXPECT_EQ(sim->erasedBlocks, expected) << std::hex << c.start << ".." << c.end;
        EXPECT_EQ(sim->Dump(c.start, c.end), Bytes(c.end - c.start + 1, 0xFF)) << std::hex << c.end;
    }
}

TEST_F(GenericTasksTest, WriteSplitsDataAreasIntoPieces)
{
    HexBuffer image;
    Bytes code(0x100), data(0x200);
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<u8>(i);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(0xA0 ^ i);
    image.SetData(0x0000, 0x100, code.data(), 0);
    image.SetData(0x100000, 0x200, data.data(), 0);
    AddressRange ranges = Range(0x0000, 0x00FF);
    ranges.AddTail(0x100000, 0x1001FF);
    ASSERT_EQ(Task_Write_Generic(ranges, image).Run(Session()), 0u) << GetResultInternalMessage();
    EXPECT_EQ(CommandsOf(0x50).size(), 3u) << "two 128-byte frames and the end frame";
    const auto pieces = CommandsOf(0x51);
    // Stops here on a wrong count, since the lines below index into the list. The 512 data bytes
    // split into 252 + 252 + 8.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0][5], 252) << "the largest multiple of 4 not above 255";
    EXPECT_EQ(pieces[2][5], 8) << "the last piece is shorter";
    EXPECT_EQ(sim->Dump(0x0000, 0x00FF), code);
    EXPECT_EQ(sim->Dump(0x100000, 0x1001FF), data);

    // Flash that holds data refuses the write.
    EXPECT_EQ(Task_Write_Generic(Range(0x0000, 0x007F), image).Run(Session()), 0xE1000011u);
    EXPECT_EQ(Task_Write_Generic(Range(0x0000, 0x0040), image).Run(Session()), 0xE2000005u);
    EXPECT_EQ(GetResultInternalMessage(), "Write size is not aligned to required unit");
}

TEST_F(GenericTasksTest, WriteRunsTheUserBootPassEvenWithoutItsData)
{
    sim->userBootAreas = {{0x200000, 0x201FFF}};
    device.Initialize();
    device.deviceType = 1;
    Connect();
    HexBuffer image;
    ASSERT_EQ(Task_Write_Generic(Range(0x0000, 0x007F), image).Run(Session()), 0u);
    const Bytes order = CommandBytes();
    // The first pass opens with 0x43 and sends one data frame and the end frame, although the
    // image is empty. The second opens with 0x42 and has only its end frame.
    EXPECT_EQ(order, (Bytes{0x43, 0x50, 0x50, 0x42, 0x50}));
    EXPECT_EQ(sim->commands.back(), (Bytes{0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}));
}

TEST_F(GenericTasksTest, ReadSkipsBlankAreasAndVerifyFindsTheFirstDifference)
{
    HexBuffer image;
    AddressRange two = Range(0x0000, 0x00FF);
    two.AddTail(0x1000, 0x10FF);
    ASSERT_EQ(Task_Read_Generic(two, image, Task_Read_Generic::OPTION_SKIP_BLANK).Run(Session()), 0u);
    // Both ranges lie in the same area, and the blank check is made once per area.
    EXPECT_EQ(CommandsOf(0x4D).size(), 1u);
    EXPECT_TRUE(CommandsOf(0x52).empty());
    EXPECT_TRUE(image.GetDataRange(0, 0xFFFFFFFF).IsEmpty());

    for (u32 i = 0; i < 0x100; ++i) sim->memory[i] = static_cast<u8>(i);
    sim->commands.clear();
    ASSERT_EQ(Task_Read_Generic(two, image, Task_Read_Generic::OPTION_SKIP_BLANK).Run(Session()), 0u);
    EXPECT_EQ(CommandsOf(0x4D).size(), 1u);
    // One written range makes the whole area count as not blank, so the untouched range at 0x1000
    // is read as well.
    EXPECT_EQ(CommandsOf(0x52).size(), 2u);
    u8 byte = 0;
    image.GetData(0x42, 1, &byte, 0);
    EXPECT_EQ(byte, 0x42);

    EXPECT_EQ(Task_ReadVerify_Generic(Range(0, 0xFF), image).Run(Session()), 0u);
    sim->memory[2] = 0x77;
    EXPECT_EQ(Task_ReadVerify_Generic(Range(0, 0xFF), image).Run(Session()), 0xE300010Au);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00000002");
    EXPECT_EQ(Task_Read_Generic(Range(0x300000, 0x3000FF), image, 0).Run(Session()), 0xE2000001u);
}

TEST_F(GenericTasksTest, BlankCheckAndChecksumByAreaType)
{
    struct Case {
        u32 type;
        u8 blankCommand, sumCommand;
    } cases[] = {{1, 0x4D, 0x4B}, {0x10, 0x62, 0x61}, {0x100, 0x4C, 0x4A}};
    for (const Case& c : cases) {
        sim->commands.clear();
        EXPECT_EQ(Task_BlankCheck_Generic(c.type).Run(Session()), 0u);
        // Starts at 1 so that the 0 expected below must have been stored by the task.
        u32 sum = 1;
        EXPECT_EQ(Task_CheckSum_Generic(c.type, &sum).Run(Session()), 0u);
        EXPECT_EQ(sum, 0u);
        EXPECT_EQ(CommandBytes(), (Bytes{c.blankCommand, c.sumCommand})) << c.type;
    }
    sim->memory[0x100004] = 0x10;
    sim->memory[0x100005] = 0x20;
    u32 sum = 0;
    EXPECT_EQ(Task_BlankCheck_Generic(0x10).Run(Session()), 0xE100000Fu);
    EXPECT_EQ(Task_CheckSum_Generic(0x10, &sum).Run(Session()), 0u);
    EXPECT_EQ(sum, 0x30u);
    sim->commands.clear();
    // An area type outside the table is refused before a command is sent, as the empty list at the
    // end shows.
    EXPECT_EQ(Task_CheckSum_Generic(0x20, &sum).Run(Session()), 0xE2000006u);
    EXPECT_EQ(Task_BlankCheck_Generic(0x20).Run(Session()), 0xE2000006u);
    EXPECT_TRUE(sim->commands.empty());
}

TEST_F(GenericTasksTest, CancelStopsAfterTheCurrentPiece)
{
    // Only progress events are answered with 1, the reply that cancels; other events get 0 and let
    // the task go on.
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS ? 1u : 0u;
    };
    HexBuffer image;
    EXPECT_EQ(Task_Read_Generic(Range(0, 0xFFFF), image, 0).Run(Session()), 0xE3000001u);
    // The 64 KB range takes more than one piece, so a single read command shows that the cancel
    // took effect after the first.
    EXPECT_EQ(CommandsOf(0x52).size(), 1u);
}

}  // namespace
