// The external-memory boot program of a configuration file goes out frame by
// frame from the loaded file: a program that spans gigabytes of addresses
// asks for no allocation of its size.
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/trustzone/Task_Memory_TZ.h"
#include "flashlib/AllocationCap.h"
#include "flashlib/FarByteConfiguration.h"
#include "flashlib/families/trustzone/TzFixture.h"

namespace {

constexpr u32 EXTERNAL = 0x60000000;

class ExternalBootAllocationTest : public TzFixture {
protected:
    ExternalBootAllocationTest()
    {
        info.deviceType = 1;
        info.externalMemory = true;
        tag_QVL_MemoryAreaInfo area{};
        area.type = AREA_EXTERNAL_FLASH;
        area.start = EXTERNAL;
        area.size = 0x4000;
        area.eraseUnit = area.writeUnit = area.readUnit = area.checksumUnit = 0x100;
        info.memory.AddArea(area);
    }
};

TEST_F(ExternalBootAllocationTest, AProgramOverTheWholeAddressSpaceAllocatesNothingOfItsSize)
{
    // The largest library size allows the whole address space; one byte at
    // its top stretches the program from 0x1000 to 0xFFFFF000 bytes.
    ParameterArea area;
    area.Word(0x008, 0xFFFFFFFF);
    area.Word(0x0D8, 1);  // the interface kind that takes the program
    area.Word(0x0DC, 3);  // clock selection
    area.Word(0x0E0, 0);  // mode word
    ASSERT_EQ(info.externalLoader.LoadFile(WriteConfigurationWithFarByte(area, 0, 0xFFFFFFFF, "tz_far")), 0u)
        << GetResultInternalMessage();
    device.errorStatus[0x36] = 0xC3;  // the device refuses the command frame

    AddressRange range;
    range.AddTail(EXTERNAL, EXTERNAL + 0xFF);
    u32 result = 0;
    {
        allocation::Capped capped(4 << 20);
        result = Task_Erase_LYXTZ(range).Run(Session());
    }
    EXPECT_EQ(result, 0xE1000001u);
    EXPECT_EQ(GetResultInternalMessage(), "Command: 36, Response: C3");
    ASSERT_EQ(device.received.size(), 1u) << "no data frame after the refused command frame, and no erase";
    EXPECT_EQ(FramesOf(0x36).size(), 1u);
    EXPECT_EQ(FramesOf(0x36)[0].payload, (std::vector<u8>{0x03, 0x00, 0xFF, 0xFF, 0xF0, 0x00}));
    EXPECT_FALSE(info.externalMemoryBootSent);
}

}  // namespace
