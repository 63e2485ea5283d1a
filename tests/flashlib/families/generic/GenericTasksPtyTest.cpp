/*
 * Programs a device simulator through a pseudo-terminal and compares the resulting flash with a
 * binary made independently by srec_cat. The steps depend on each other: the connect task fills
 * the device description, whose memory map then aligns the write range, and the erase has to come
 * before the write. The link, the events, the description and the settings are shared by the tasks
 * through one session.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "families/generic/Task_Connect_Generic.h"
#include "families/generic/Task_Memory_Generic.h"
#include "families/generic/Task_SetupBaudrate_Generic.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "image/HexBuffer.h"
#include "link/Driver_COM.h"
#include "sim/GenericBootSim.h"
#include "sim/PtyPeer.h"

namespace {

using Bytes = std::vector<u8>;

// A whole programming pass over a real serial line: connect, the rate change,
// erase, write of an Intel HEX file that srec_cat made, read back and verify.
// The device's flash must then equal srec_cat's own binary of the file.
TEST(GenericTasksPtyTest, ProgramsAnImageThatSrecCatMade)
{
    TempFolder dir;
    const std::string hex = dir.Path("image.hex");
    // The end addresses are exclusive, so data fills 0x0000 to 0x3FFF and 0x5000 to 0x5122. That
    // leaves a gap between the blocks and a second block of 291 bytes, which is no multiple of
    // 128.
    RunTool("srec_cat -generate 0 0x4000 -repeat-string 'generic check ' -generate 0x5000 0x5123 -constant 0x3C -o " +
            hex + " -intel");
    const std::string expected = dir.Path("expected.bin");
    // Filling with 0xFF up to 0x8000 gives the gaps the value of erased flash, so the two binaries
    // can be compared byte for byte.
    RunTool("srec_cat " + hex + " -intel -fill 0xFF 0 0x8000 -o " + expected + " -binary");

    sim::GenericBootSim device;
    device.clockModes = {0x00};
    device.ExpectLongSync(true);
    PtyPeer peer([&device](const Bytes& chunk) { return device.Feed(chunk); });
    Driver_COM link(1);
    ASSERT_EQ(link.Open(peer.SlavePath().c_str(), 2, 0), 0u);

    EventControl events;
    DeviceInfo description;
    description.deviceType = 1;
    FlashSettings settings;
    const FlashSession session{&events, &link, &description, &settings};

    u8 bootCode = 0;
    ASSERT_EQ(Task_Connect_Generic(1, 0, 0, &bootCode).Run(session), 0u) << GetResultInternalMessage();
    EXPECT_EQ(bootCode, 0xE6);
    ASSERT_EQ(Task_SetupBaudrate_Generic(115200, 12000000, 0x04, 0).Run(session), 0u) << GetResultInternalMessage();
    EXPECT_EQ(device.baudChanges.at(0), (std::pair<u32, u32>{115200, 12000000}));
    termios line;
    // The simulator's record shows only what the device was told; this shows that the host's side
    // of the line changed speed as well.
    ASSERT_EQ(tcgetattr(peer.SlaveFd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), B115200);

    HexBuffer image;
    ASSERT_EQ(image.LoadFile(hex, 0), 0u) << GetResultInternalMessage();
    AddressRange code;
    code.AddTail(0x0000, 0x7FFF);
    device.memory[0x0010] = 0x00;  // left from an earlier program: the erase must clear it
    ASSERT_EQ(Task_Erase_Generic(code).Run(session), 0u) << GetResultInternalMessage();
    // Widens the data to whole write units. With units of 128 bytes, 0x5000 to 0x5122 becomes
    // 0x5000 to 0x517F.
    const AddressRange written = description.memory.AlignedWriteUnit(image.GetDataRange(0, 0x7FFF), 0, 0x7FFF);
    ASSERT_EQ(Task_Write_Generic(written, image).Run(session), 0u) << GetResultInternalMessage();

    HexBuffer back;
    ASSERT_EQ(Task_Read_Generic(code, back, 0).Run(session), 0u) << GetResultInternalMessage();
    ASSERT_EQ(Task_ReadVerify_Generic(written, image).Run(session), 0u) << GetResultInternalMessage();
    u32 difference = 0;
    EXPECT_TRUE(back.Compare(image, 0, 0x4000, difference)) << difference;

    // Taken from the simulator directly, so an error shared by the write and read tasks cannot
    // hide here.
    const Bytes flash = device.Dump(0, 0x7FFF);
    const std::string dump = dir.Path("flash.bin");
    // The stream is a temporary, closed at the end of this statement; cmp therefore finds the file
    // complete.
    std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(flash.data()), flash.size());
    RunTool("cmp " + dump + " " + expected);
    link.Close(0);
}

}  // namespace
