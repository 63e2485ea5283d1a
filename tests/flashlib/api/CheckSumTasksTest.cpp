/*
 * Runs the two checksum tasks against one DeviceInfo, which is the only link between them. The
 * calculating task sums spans or whole areas of the image and leaves its kind and results in the
 * device; the output task turns stored results into event messages, which the recorder captures.
 * The report tests fill in the results by hand and the calculation tests read them directly, so
 * neither half depends on the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/Task_CheckSum_Common.h"
#include "fakes/CallbackRecorder.h"
#include "image/HexBuffer.h"

namespace {

using Lines = std::vector<std::string>;

// The units are the same for all test areas; start and size decide which area a span is assigned
// to and how far a whole-area sum is reported.
tag_QVL_MemoryAreaInfo Area(u32 type, u32 start, u32 size)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 1);
    a.start = start;
    a.size = size;
    a.writeUnit = 4;
    a.eraseUnit = 0x100;
    a.checksumUnit = 4;
    a.readUnit = 1;
    return a;
}

class CheckSumTasksTest : public ::testing::Test {
protected:
    // The map has just these two areas. The area test relies on code flash 2 being absent.
    CheckSumTasksTest()
    {
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
        device.memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x40000));
        device.memory.AddArea(Area(AREA_DATA_FLASH_1, 0xF1000, 0x1000));
    }

    // The texts of the messages sent, each with its code checked.
    Lines Messages() const
    {
        Lines texts;
        for (const auto& m : recorder.OfKind(EVENT_INFO_MESSAGE)) {
            EXPECT_EQ(m.b, EVENT_MESSAGE_CHECKSUM);
            texts.push_back(m.text);
        }
        return texts;
    }

    // Takes its input from the device alone, so a test can change the stored results and call it
    // again.
    u32 Output()
    {
        Task_OutputCheckSum_Common task;
        return task.Run(session);
    }

    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    // Holds pointers to the members above, so what a test changes in `device` is what the next
    // task sees.
    FlashSession session{&events, nullptr, &device, &settings};
    HexBuffer image;
};

TEST_F(CheckSumTasksTest, ReportOfOneDeviceResult)
{
    // Kind 8 prints its value with four digits and, unlike kind 1, shows the address range.
    device.checksumKind = 8;
    device.deviceChecksums.push_back({AREA_CODE_FLASH_1, 0, 0x3FFFF, 0x1A2B});
    EXPECT_EQ(Output(), 0u);
    EXPECT_EQ(Messages(), (Lines{"", "CRC-16 checksum result:", "Device checksum:",
                                 "[Code Flash 1]       00000000 - 0003FFFF: 1A2B"}));
}

TEST_F(CheckSumTasksTest, EachKindNamesItselfAndFormatsItsValues)
{
    // Kind 1 leaves out the range. Kinds 4 and 32 have a shorter value field than the eight digits
    // of the others, but that width is a minimum: 0x12ABCD keeps all six digits. An unknown kind
    // such as 64 still prints its values, under a title without a name.
    struct Case {
        u32 kind;
        Lines lines;
    } cases[] = {
        {1, {"", "32bit Additive checksum result:", "File checksum:", "[Data Flash 1]      : 0012ABCD"}},
        {2, {"", "CRC-32 checksum result:", "File checksum:", "[Data Flash 1]       000F1000 - 000F1FFF: 0012ABCD"}},
        {4, {"", "16bit Subtractive checksum result:", "File checksum:",
             "[Data Flash 1]       000F1000 - 000F1FFF: 12ABCD"}},
        {32, {"", "16bit Additive checksum result:", "File checksum:",
              "[Data Flash 1]       000F1000 - 000F1FFF: 12ABCD"}},
        {64, {"", " checksum result:", "File checksum:", "[Data Flash 1]       000F1000 - 000F1FFF: 0012ABCD"}},
    };
    for (const auto& c : cases) {
        // Messages pile up in the recorder, so the previous case's lines have to go first.
        recorder.information.clear();
        device.checksumKind = c.kind;
        device.fileChecksums = {{AREA_DATA_FLASH_1, 0xF1000, 0xF1FFF, 0x12ABCD}};
        EXPECT_EQ(Output(), 0u);
        EXPECT_EQ(Messages(), c.lines) << c.kind;
    }
}

TEST_F(CheckSumTasksTest, DeviceResultsComeBeforeFileResultsAndNothingIsSaidWithoutResults)
{
    EXPECT_EQ(Output(), 0u);
    EXPECT_TRUE(Messages().empty());

    // Both lists share one title, and each gets its own heading, with the device's first.
    device.checksumKind = 1;
    device.deviceChecksums = {{AREA_CODE_FLASH_1, 0, 0x3FFFF, 1}, {AREA_DATA_FLASH_1, 0xF1000, 0xF1FFF, 2}};
    device.fileChecksums = {{AREA_CODE_FLASH_1, 0, 0x3FFFF, 3}};
    EXPECT_EQ(Output(), 0u);
    EXPECT_EQ(Messages(), (Lines{"", "32bit Additive checksum result:", "Device checksum:",
                                 "[Code Flash 1]      : 00000001", "[Data Flash 1]      : 00000002",
                                 "File checksum:", "[Code Flash 1]      : 00000003"}));
}

TEST_F(CheckSumTasksTest, RangeModeSumsEachSpanUntilOneFails)
{
    const u8 bytes[] = {0x01, 0x02};
    image.SetData(0xF1000, 2, bytes, 0);
    AddressRange ranges;
    ranges.AddTail(0xF1000, 0xF1003);
    ranges.AddTail(0x100, 0x101);
    // The CRC-16 takes whole words only: the second span of two bytes fails.
    Task_CalcHexCheckSum_Common crc16(true, ranges, {}, image, 8);
    // A failure ends the run but undoes nothing: the kind and the first span's result stay in the
    // device, so callers must look at the return value before using them.
    EXPECT_EQ(crc16.Run(session), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(device.checksumKind, 8u);
    ASSERT_EQ(device.fileChecksums.size(), 1u);
    EXPECT_EQ(device.fileChecksums[0].areaType, AREA_DATA_FLASH_1);
    EXPECT_EQ(device.fileChecksums[0].firstAddress, 0xF1000u);
    EXPECT_EQ(device.fileChecksums[0].lastAddress, 0xF1003u);

    // Emptied so that the count below covers this run alone.
    device.fileChecksums.clear();
    Task_CalcHexCheckSum_Common additive(true, ranges, {}, image, 1);
    EXPECT_EQ(additive.Run(session), 0u);
    ASSERT_EQ(device.fileChecksums.size(), 2u);
    // Addresses without data count as 0xFF.
    EXPECT_EQ(device.fileChecksums[0].value, 0x01u + 0x02 + 0xFF + 0xFF);
    EXPECT_EQ(device.fileChecksums[1].areaType, AREA_CODE_FLASH_1);
    // Neither address of 0x100..0x101 has data, so the sum is 0xFF + 0xFF = 0x1FE.
    EXPECT_EQ(device.fileChecksums[1].value, 0x1FEu);
}

TEST_F(CheckSumTasksTest, AreaModeSumsWholeAreasWithTheirSpans)
{
    const u8 bytes[] = {0x01, 0x02};
    image.SetData(0xF1000, 2, bytes, 0);
    // The data flash comes first in the list so that a result already exists when the second area
    // fails.
    Task_CalcHexCheckSum_Common task(false, AddressRange(), {AREA_DATA_FLASH_1, AREA_CODE_FLASH_2}, image, 1);
    // Code flash 2 is not in the map; the data flash result stays.
    EXPECT_EQ(task.Run(session), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    ASSERT_EQ(device.fileChecksums.size(), 1u);
    const auto& r = device.fileChecksums[0];
    EXPECT_EQ(r.areaType, AREA_DATA_FLASH_1);
    EXPECT_EQ(r.firstAddress, 0xF1000u);
    EXPECT_EQ(r.lastAddress, 0xF1FFFu);
    // The additive sum over the area as padded to 0x2000 bytes of 0xFF.
    EXPECT_EQ(r.value, 0x01u + 0x02 + (0x2000u - 2) * 0xFF);
}

}  // namespace
