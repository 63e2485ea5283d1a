/*
 * Checks the connect of devices whose boot code leads from the generic exchange into a second,
 * framed protocol. Two simulators share one link: the generic one answers up to the boot code, the
 * KilnF one everything after it. The tests then compare the device record with the type code and
 * frequencies the second simulator reported.
 */
#include "families/generic/Task_Connect_Generic.h"
#include "flashlib/families/generic/GenericTaskFixture.h"
#include "sim/KilnFSim.h"

namespace {

// A KilnF device: the generic boot-code exchange, then its own framed protocol.
class ConnectKilnFTest : public GenericTaskFixture {
protected:
    void SetUp() override
    {
        GenericTaskFixture::SetUp();
        sim->bootCode = 0xC1;
        // The flag is set before the 0x55 is passed on, but that chunk still goes to the generic
        // simulator; only the next one reaches kilnf.
        link.SetDevice([this](const Bytes& chunk) {
            if (bootCodeSent_) return kilnf.Feed(chunk);
            if (chunk == Bytes{0x55}) bootCodeSent_ = true;
            return sim->Feed(chunk);
        });
    }
    u32 Connect(u32 flags)
    {
        // Each connect starts with the generic exchange again, so the switch must go back first.
        bootCodeSent_ = false;
        Task_Connect_Generic task(1, flags, 0, &bootCode);
        return task.Run(Session());
    }
    sim::KilnFSim kilnf;
    u8 bootCode = 0;

private:
    bool bootCodeSent_ = false;
};

TEST_F(ConnectKilnFTest, TypeCodeFrequenciesAndEndianNotice)
{
    kilnf.typeCode = {0x25, 0x00, 0x01, 0x00, 0x00, 0x22, 0x00, 0x00};
    ASSERT_EQ(Connect(0x4), 0u) << GetResultInternalMessage();
    EXPECT_EQ(bootCode, 0xC1);
    EXPECT_EQ(device.deviceCode, kilnf.typeCode);
    EXPECT_EQ(device.deviceCodeText, "2500010000220000");
    EXPECT_EQ(device.cpuFrequency.maximum, kilnf.systemMax);
    EXPECT_EQ(device.oscFrequency.minimum, kilnf.inputMin);
    EXPECT_TRUE(device.supportESW);
    EXPECT_TRUE(device.bigEndian);
    // Command 0x36 tells the device the byte order: 0x00 for big, 0x01 for little.
    EXPECT_EQ(kilnf.lastSet.at(0x36), Bytes{0x00});

    device.Initialize();
    EXPECT_EQ(Connect(0), 0xE2000003u) << "a type code in 0x20-0x3F needs an endian choice";
    EXPECT_FALSE(device.bigEndian);

    // Boot code 0xC2 stores its code with '0' in front and no code text.
    sim->bootCode = 0xC2;
    kilnf.typeCode[0] = 0x11;
    device.Initialize();
    ASSERT_EQ(Connect(0x2), 0u);
    EXPECT_EQ(device.deviceCode[0], 0x30);
    EXPECT_EQ(device.deviceCodeText, "");
    EXPECT_FALSE(device.bigEndian);
    EXPECT_EQ(kilnf.lastSet.at(0x36), Bytes{0x01});

    // Loaded parameters of another device.
    device.SetLoadComplete();
    device.deviceCode = {1, 2, 3};
    EXPECT_EQ(Connect(0x2), 0xE3000107u);
}

}  // namespace
