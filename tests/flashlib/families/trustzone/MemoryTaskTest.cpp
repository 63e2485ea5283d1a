/*
 * Runs the erase, write, verify, read, checksum, baud rate, initialize and disconnect tasks
 * against a simulated device and checks what they put on the wire. Each test prepares device
 * memory or a HexBuffer image, calls Run(Session()), then looks at the returned code, the captured
 * frames, the device's own records and the events seen by the recorder. The fixture type selects
 * the simulated variant, and the task class has to suit it. Address ranges are inclusive at both
 * ends. Tests that run several tasks clear the captured frames in between, because they
 * accumulate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/trustzone/Task_Memory_TZ.h"
#include "flashlib/families/trustzone/TzFixture.h"
#include "image/HexBuffer.h"
#include "sim/KindACodec.h"

namespace {

using Bytes = std::vector<u8>;

AddressRange Range(u32 start, u32 end)
{
    AddressRange r;
    r.AddTail(start, end);
    return r;
}

Bytes Pattern(u32 size)
{
    Bytes b(size);
    // Multiplying by 7, an odd number, gives 256 different values before the pattern repeats, so
    // bytes that are dropped or shifted within a block show up in a comparison.
    for (u32 i = 0; i < size; ++i) b[i] = static_cast<u8>(i * 7 + 3);
    return b;
}

template <class Fixture>
class MemoryTest : public Fixture {
protected:
    // The areas are described before the test body runs. The base class depends on the template
    // parameter, so its members need this-> to be found.
    MemoryTest() { this->DescribeAreas(); }
    std::vector<u32> Begins() const
    {
        std::vector<u32> ops;
        for (const auto& b : this->recorder.OfKind(EVENT_INFO_BEGIN)) ops.push_back(b.a);
        return ops;
    }
    // Fills the simulated memory directly, one entry per address, so no frames are captured for
    // the preparation.
    void Store(u32 address, const Bytes& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) this->device.memory[address + static_cast<u32>(i)] = bytes[i];
    }
};
using MemoryTestA = MemoryTest<TzFixture>;
using MemoryTestB = MemoryTest<TzFixtureB>;
using MemoryTestP = MemoryTest<TzFixtureP>;

TEST_F(MemoryTestA, EmptyEraseRangeReportsNothing)
{
    // The range has no pieces, so neither task may announce a start or end event or send an erase
    // command.
    EXPECT_EQ(Task_Erase_LYXTZ(AddressRange()).Run(Session()), 0u);
    EXPECT_EQ(Task_Erase_LYXTZ_B(AddressRange()).Run(Session()), 0u);
    EXPECT_TRUE(recorder.information.empty());
    EXPECT_TRUE(FramesOf(0x12).empty());
}

TEST_F(MemoryTestA, VariantAErasesAnInternalPieceWithOneCommand)
{
    Store(0x08000000, Pattern(16));
    // The erase raises the link timeout to 120000 while it runs and has to put the earlier value
    // back, or later commands would inherit the long wait.
    const u32 kept = link.timeout;
    ASSERT_EQ(Task_Erase_LYXTZ(Range(0x08000000, 0x08001FFF)).Run(Session()), 0u);
    EXPECT_EQ(device.erases, (std::vector<std::pair<u32, u32>>{{0x08000000, 0x08001FFF}}));
    EXPECT_TRUE(device.memory.empty());
    EXPECT_EQ(link.timeouts.front(), 120000u);
    EXPECT_EQ(link.timeout, kept);
}

TEST_F(MemoryTestB, VariantBErasesOneEraseUnitPerCommand)
{
    ASSERT_EQ(Task_Erase_LYXTZ_B(Range(0x08000000, 0x08001FFF)).Run(Session()), 0u);
    // The 0x2000 bytes are split into units of 0x40, which makes 128 commands, each with an
    // inclusive end address.
    ASSERT_EQ(device.erases.size(), 0x2000u / 0x40);
    EXPECT_EQ(device.erases.front(), (std::pair<u32, u32>{0x08000000, 0x0800003F}));
    EXPECT_EQ(device.erases.back(), (std::pair<u32, u32>{0x08001FC0, 0x08001FFF}));
}

TEST_F(MemoryTestA, WriteSendsOneCommandAndFramesOfAtMost1024Bytes)
{
    HexBuffer image;
    const Bytes data = Pattern(1500);
    ASSERT_EQ(image.SetData(0x1000, 1500, data.data(), 0), 0u);
    ASSERT_EQ(Task_Write_LYXTZ(Range(0x1000, 0x1000 + 1499), image).Run(Session()), 0u);

    std::vector<sim::KindAFrameIn> frames = FramesOf(0x13);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(frames[0].data);
    // Start and inclusive end are sent as big-endian words: 0x1000 + 1499 is 0x15DB. The 1500
    // bytes then follow as 1024 + 476.
    EXPECT_EQ(frames[0].payload, (Bytes{0, 0, 0x10, 0, 0, 0, 0x15, 0xDB}));
    EXPECT_EQ(frames[1].payload.size(), 1024u);
    EXPECT_EQ(frames[2].payload.size(), 476u);
    for (u32 i = 0; i < 1500; ++i) ASSERT_EQ(device.memory[0x1000 + i], data[i]) << i;
    EXPECT_EQ(Begins(), (std::vector<u32>{EVENT_OP_WRITE}));
    EXPECT_EQ(link.timeouts.front(), 60000u);  // variant A only
}

TEST_F(MemoryTestB, UnwrittenImageBytesGoOutAsErased)
{
    HexBuffer image;
    // The image holds a byte at 0x10 alone, yet the range runs to 0x13, so the data frame must
    // fill the three gaps with 0xFF.
    ASSERT_EQ(image.SetData(0x10, 1, Bytes{0x42}.data(), 0), 0u);
    ASSERT_EQ(Task_Write_LYXTZ_B(Range(0x10, 0x13), image).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x13)[1].payload, (Bytes{0x42, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(link.timeouts.empty());
}

TEST_F(MemoryTestA, CancelDuringWriteAbortsTheTransferFirst)
{
    HexBuffer image;
    const Bytes data = Pattern(3000);
    ASSERT_EQ(image.SetData(0, 3000, data.data(), 0), 0u);
    // A nonzero reply to a progress event asks the task to cancel; the other events are answered
    // with 0 so that the task gets as far as sending data.
    recorder.informationReply = [](const CallbackRecorder::Information& i) { return i.kind == EVENT_INFO_PROGRESS ? 1u : 0u; };
    EXPECT_EQ(Task_Write_LYXTZ(Range(0, 2999), image).Run(Session()), qvlerr::CANCELED);
    EXPECT_EQ(device.aborts, 1u);
    EXPECT_EQ(FramesOf(0x13).size(), 2u);  // the command and the first data frame
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_END).back().b, qvlerr::CANCELED);

    device.received.clear();
    // The recorder still cancels on progress. The abort count must stay at the 1 left by the
    // write, which shows that the read-back stopped without adding another.
    EXPECT_EQ(Task_ReadVerify_LYXTZ(Range(0, 2999), image).Run(Session()), qvlerr::CANCELED);
    EXPECT_EQ(device.aborts, 1u);  // a read-back sends no abort
}

TEST_F(MemoryTestP, VerifyReportsTheFirstDifferingByte)
{
    HexBuffer image;
    const Bytes data = Pattern(600);
    ASSERT_EQ(image.SetData(0x2000, 600, data.data(), 0), 0u);
    Store(0x2000, data);
    // The changed byte is at offset 514, which is two blocks of 256 plus 2, so the reported
    // address is 0x2000 + 0x202 = 0x2202.
    device.memory[0x2000 + 512 + 2] ^= 0xFF;  // third byte of the third streamed block
    EXPECT_EQ(Task_ReadVerify_ORVPZ(Range(0x2000, 0x2000 + 599), image).Run(Session()), qvlerr::DATA_MISMATCH);
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00002202");
    EXPECT_EQ(FramesOf(0x15).size(), 3u);  // one read command, then two continuations
}

TEST_F(MemoryTestA, SmallTransferSizeReadsPieceByPiece)
{
    // Two limits act together. The transfer size splits the 600 bytes into read commands of 256,
    // 256 and 88 bytes, while the device streams each answer in blocks of at most 100, so the task
    // has to join blocks within a piece as well as pieces.
    link.transferSize = 256;
    device.readChunk = 100;
    Store(0x400, Pattern(600));
    HexBuffer image;
    ASSERT_EQ(Task_Read_LYXTZ(Range(0x400, 0x400 + 599), image).Run(Session()), 0u);
    Bytes back(600);
    ASSERT_EQ(image.GetData(0x400, 600, back.data(), 0), 0u);
    EXPECT_EQ(back, Pattern(600));
    std::vector<Bytes> commands;
    for (const auto& f : FramesOf(0x15))
        if (!f.data) commands.push_back(f.payload);
    // The ends are inclusive: 0x400 to 0x4FF, 0x500 to 0x5FF, and a short last piece from 0x600 to
    // 0x657.
    EXPECT_EQ(commands, (std::vector<Bytes>{{0, 0, 4, 0, 0, 0, 4, 0xFF}, {0, 0, 5, 0, 0, 0, 5, 0xFF}, {0, 0, 6, 0, 0, 0, 6, 0x57}}));
}

TEST_F(MemoryTestA, ReadRefusesToOverwriteImageData)
{
    HexBuffer image;
    // One byte in the middle of the range is enough to make the read fail, even though its value
    // is 0. The end event must carry the same code that Run returns.
    ASSERT_EQ(image.SetData(0x10, 1, Bytes{0}.data(), 0), 0u);
    const u32 result = Task_Read_LYXTZ(Range(0, 0x1F), image).Run(Session());
    EXPECT_NE(result, 0u);
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_END).back().b, result);
}

TEST_F(MemoryTestA, EmptyStreamedBlockEndsTheRead)
{
    // An answer without any bytes makes no progress, so the read must end with an error instead of
    // asking for more.
    device.answersOverride[0x15] = {};
    HexBuffer image;
    EXPECT_EQ(Task_Read_LYXTZ(Range(0, 0x1F), image).Run(Session()), qvlerr::RECEIVED_DATA_CORRUPTED);
}

TEST_F(MemoryTestB, ChecksumKeepsTheResultsBeforeAFailingPiece)
{
    Store(0, Pattern(0x100));
    AddressRange range = Range(0, 0xFF);
    range.AddTail(0x08000000, 0x0800003F);
    // A leftover entry from an earlier run. The size of 1 expected below shows that the task drops
    // it before adding its own results.
    info.deviceChecksums.push_back({9, 9, 9, 9});
    device.errorStatus[0x18] = 0xC3;
    // The first checksum command succeeds and the second fails, so the piece from 0 to 0xFF is
    // recorded and the one at 0x08000000 is not.
    device.passesBeforeError[0x18] = 1;
    EXPECT_NE(Task_CheckSum_LYXTZ_B(range).Run(Session()), 0u);
    ASSERT_EQ(info.deviceChecksums.size(), 1u);
    EXPECT_EQ(info.checksumKind, 2u);
    EXPECT_EQ(info.deviceChecksums[0].firstAddress, 0u);
    EXPECT_EQ(info.deviceChecksums[0].lastAddress, 0xFFu);
    EXPECT_EQ(link.timeouts.front(), 15000u);
}

TEST_F(MemoryTestA, BaudrateSwitchTellsTheDeviceThenChecksTheNewRate)
{
    ASSERT_EQ(Task_SetupBaudrate_LYXTZ(1000000).Run(Session()), 0u);
    EXPECT_EQ(device.baudrates, (std::vector<u32>{1000000}));
    EXPECT_EQ(link.baudrates, (std::vector<u32>{1000000}));
    // The inquiry 0x00 comes last, after both sides have changed rate, and proves that they can
    // still talk to each other.
    EXPECT_EQ(device.received.back().command, 0x00);

    device.received.clear();
    link.baudrates.clear();
    // With this setting the whole switch is skipped: no command to the device, no change on the
    // link and no inquiry.
    settings.config[CONFIG_KEEP_COMM] = 1;
    ASSERT_EQ(Task_SetupBaudrate_LYXTZ(500000).Run(Session()), 0u);
    EXPECT_TRUE(device.received.empty());
    EXPECT_TRUE(link.baudrates.empty());
}

TEST_F(MemoryTestA, AFailedSwitchEndsTheTaskWithItsOwnCodeAndDetail)
{
    // External memory makes the task send the boot program command 0x36 after a good switch, which
    // is what gives the check for its absence below a meaning.
    info.externalMemory = true;
    struct Case {
        const char* step;
        std::function<void()> fail;
        u32 code;
        std::string detail;
    };
    const Case cases[] = {
        {"device command", [&] { device.errorStatus[0x34] = 0xC3; }, 0xE1000001, "Command: 34, Response: C3"},
        {"link switch", [&] {
             link.setBaudrateResult = qvlerr::BAUDRATE_NOT_SUPPORTED;
             link.setBaudrateDetail = "the link's rate";
         }, qvlerr::BAUDRATE_NOT_SUPPORTED, "the link's rate"},
        {"inquiry", [&] { device.errorStatus[0x00] = 0xC3; }, 0xE1000001, "Command: 00, Response: C3"},
    };
    for (const Case& c : cases) {
        // Each case breaks one step of the switch, so the faults and records of the case before it
        // are cleared first. Otherwise an earlier step would fail again and hide the one under
        // test.
        device.errorStatus.clear();
        link.setBaudrateResult = 0;
        device.received.clear();
        recorder.information.clear();
        c.fail();
        EXPECT_EQ(Task_SetupBaudrate_LYXTZ(1000000).Run(Session()), c.code) << c.step;
        EXPECT_EQ(GetResult(), c.code) << c.step;
        EXPECT_EQ(GetResultInternalMessage(), c.detail) << c.step;
        EXPECT_TRUE(FramesOf(0x36).empty()) << c.step << ": no boot program after a failed switch";
        ASSERT_FALSE(recorder.OfKind(EVENT_INFO_END).empty()) << c.step;
        EXPECT_EQ(recorder.OfKind(EVENT_INFO_END).back().b, c.code) << c.step;
    }
}

TEST_F(MemoryTestA, TheBuiltInBootProgramFollowsASuccessfulOrSkippedSwitch)
{
    info.externalMemory = true;
    // With 0 the switch runs and ends with an inquiry; with 1 it is skipped and no inquiry is
    // sent. The boot program command goes out once either way, and its error reaches neither Run's
    // return value nor GetResult().
    for (u8 keep : {0, 1}) {
        settings.config[CONFIG_KEEP_COMM] = keep;
        device.received.clear();
        device.errorStatus[0x36] = 0xC3;  // its result is not used
        EXPECT_EQ(Task_SetupBaudrate_LYXTZ(1000000).Run(Session()), 0u) << int{keep};
        EXPECT_EQ(GetResult(), 0u) << int{keep};
        ASSERT_EQ(FramesOf(0x36).size(), 1u) << int{keep};
        EXPECT_EQ(FramesOf(0x00).size(), keep != 0 ? 0u : 1u) << int{keep};
    }
}

TEST_F(MemoryTestB, VariantBTellsTheDeviceOnlyOnInterfaceType2)
{
    // On interface type 1 the link changes its rate while the device gets no baud rate command.
    link.interfaceType = 1;
    ASSERT_EQ(Task_SetupBaudrate_LYXTZ_B(1000000).Run(Session()), 0u);
    EXPECT_TRUE(device.baudrates.empty());
    EXPECT_EQ(link.baudrates, (std::vector<u32>{1000000}));
}

TEST_F(MemoryTestA, InitializeAsksForTheFamilysInitialState)
{
    struct Case {
        u32 code;
        u8 target;
    };
    for (const Case& c : {Case{45, 2}, Case{40, 2}, Case{44, 4}}) {
        info.protocolCode = c.code;
        // State and memory are set again for each case, since the previous initialize has altered
        // them. The frame holds the current state 1 and then the target, which is 4 for code 44
        // and 2 for codes 40 and 45.
        device.state = 1;
        device.memory[0] = 0;
        device.received.clear();
        ASSERT_EQ(Task_Initialize_LYXTZ().Run(Session()), 0u);
        EXPECT_EQ(FramesOf(0x50).back().payload, (Bytes{1, c.target})) << c.code;
        EXPECT_TRUE(device.memory.empty());
    }
}

TEST_F(MemoryTestB, DisconnectSendsNothing)
{
    EXPECT_EQ(Task_Disconnect_LYXTZ_B().Run(Session()), 0u);
    EXPECT_TRUE(device.received.empty());
    // The task still announces itself with a begin event although it has nothing to send.
    EXPECT_EQ(Begins(), (std::vector<u32>{EVENT_OP_SETUP}));
}

}  // namespace
