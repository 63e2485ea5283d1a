/*
 * Drives the Drov and ZANT Gen2 engines through whole operations such as connect, clock and rate
 * set-up, write, verify and checksum. Both engines are built on one session, so settings and
 * device data changed by a test or by one engine are there for the other. Some tests connect
 * first, while others enter the memory areas directly and skip the connect, which leaves the
 * simulator's log empty until the operation under test. That empty log is how a refusal on the
 * host is told from a refusal by the device.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/ResultCodes.h"
#include "families/zant/Prot_ZantGen2Drov.h"
#include "flashlib/families/zant/ZantFixture.h"
#include "image/HexBuffer.h"

namespace {

class ZantEngineTest : public ZantFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to be called by hand, as this override replaces it; without it the
        // link has no simulator behind it and the area table is not filled.
        ZantFixture::SetUp();
        sim.idCodes[0] = Bytes(32, 0xFF);
    }

    // Has to stay above the engines: members are initialised in the order of declaration, and both
    // engines are built from it.
    FlashSession session = Session();
    Prot_DrovU drov{session};
    Prot_ZANTGen2 gen2{session};
};

TEST_F(ZantEngineTest, ZantGen2ConnectFlagsChooseTheSvrMode)
{
    UseGen2(3);
    HexBuffer image;
    // The two SVR flags exclude each other, and this fails even though an image is given. The next
    // call fails for the missing image instead.
    EXPECT_EQ(gen2.Connect(1, 0, CONNECT_FLAG_SVR_FROM_IMAGE | CONNECT_FLAG_SVR_DEFAULT, &image),
              qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(gen2.Connect(1, 0, CONNECT_FLAG_SVR_FROM_IMAGE, nullptr), qvlerr::INVALID_ARGUMENT);
    EXPECT_TRUE(sim.received.empty()) << "no task ran";
    ASSERT_EQ(gen2.Connect(1, 0, CONNECT_FLAG_SVR_DEFAULT, nullptr), 0u);
    EXPECT_EQ(sim.svrParameters.size(), 32u);
    EXPECT_EQ(gen2.GetDeviceInfo(17), 1u) << "a W7KX device";
    EXPECT_EQ(gen2.GetDeviceInfo(902), 31u);
    // The same pair of flags that ZANT Gen2 rejected as an argument error gets past that check
    // here, so the failure comes from the device type.
    ASSERT_EQ(drov.Connect(1, 0, CONNECT_FLAG_SVR_FROM_IMAGE | CONNECT_FLAG_SVR_DEFAULT | 0x10, nullptr),
              qvlerr::DEVICE_NOT_SUPPORTED)
        << "Drov ignores the SVR bits and refuses device type 3";
    // Still 1 after the failed connect: a refusal does not put this setting back.
    EXPECT_EQ(settings.config[CONFIG_DEVICE_CHECK_OFF], 1);
}

TEST_F(ZantEngineTest, ClockInformationAndOfferedRates)
{
    ASSERT_EQ(drov.Connect(1, 0, 0, nullptr), 0u);
    ASSERT_EQ(drov.SetClockInfo(0, 16000000, 0, 0), 0u);
    EXPECT_EQ(drov.GetCpuFrequency(), sim.cpuMax);
    tag_QVL_BaudrateInfo info{};
    u32 rates[16] = {};
    sim.peripheralMax = 40000000;
    // The simulator and the description get the same clock. An emulator's highest rate follows
    // from it: 40000000 / 16 = 2500000.
    device.peripheralClock = 40000000;
    ASSERT_EQ(drov.GetBaudrateInfo(&info, rates), 0u);
    EXPECT_EQ(info.lowest, 9600u);
    EXPECT_EQ(info.highest, 921600u);
    EXPECT_EQ(info.count, 8u);
    EXPECT_EQ(info.defaultRate, 115200u);
    // The eighth and last rate equals info.highest, so the list is in ascending order up to its
    // end.
    EXPECT_EQ(rates[7], 921600u);
    link.tool = TOOL_VESKA;
    // A null rate array is accepted; the summary is filled all the same.
    ASSERT_EQ(drov.GetBaudrateInfo(&info, nullptr), 0u);
    EXPECT_EQ(info.highest, 2500000u);
    EXPECT_EQ(info.defaultRate, 2000000u);
    link.interfaceType = INTERFACE_USB;
    // USB has no rate to choose, which is a success with a count of zero and not an error.
    ASSERT_EQ(drov.GetBaudrateInfo(&info, rates), 0u);
    EXPECT_EQ(info.count, 0u);
    EXPECT_EQ(info.settable, 0u);
}

TEST_F(ZantEngineTest, RefusedOperations)
{
    // Enters the areas without a connect, so one frame sent by any call below would show in the
    // log at the end.
    Describe(70);
    HexBuffer image;
    u32 value = 0;
    EXPECT_EQ(drov.CheckSum(1, AREA_CODE_FLASH_1, 0, &value), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(drov.CheckSum(2, AREA_PRODUCT_INFO, 0, &value), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(drov.CheckSum(2, AREA_CODE_FLASH_2, 0, &value), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    // The range starts in the code flash and ends in the data flash. The addresses between
    // 0x0000FFFF and 0x00100000 belong to no area.
    EXPECT_EQ(drov.RangeCheckSum(2, CODE_END - 3, DATA + 3, 0, &value), qvlerr::INVALID_ADDRESS);
    EXPECT_EQ(drov.BlankCheck(AREA_CODE_FLASH_1, 0, &value), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(drov.ReadDeviceOption(image, 0, 0), qvlerr::NOT_SUPPORTED);
    // The described table has code flash, data flash and configuration, but no user boot area.
    EXPECT_EQ(drov.Erase(AREA_USER_BOOT_1, 0), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(drov.Write(image, AREA_CODE_FLASH_1, 0), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(drov.AutoProcedure(0, image, Ranges({{CODE, CODE_END}}), 2, 0), qvlerr::NO_DATA_OR_NOT_SUPPORTED);
    EXPECT_EQ(drov.AutoProcedure(0x10, image, Ranges({{CODE, CODE_END}}), 2, 0), qvlerr::NO_DATA_OR_NOT_SUPPORTED)
        << "no data in any area: the write stage is skipped";
    EXPECT_TRUE(sim.received.empty());
}

TEST_F(ZantEngineTest, AWriteWithVerifyErasesWritesAndReadsBack)
{
    Describe(70);
    HexBuffer image;
    const Bytes bytes(0x40, 0x21);
    // The data fill 0x100 to 0x13F. The write widens this to the 0x80 write unit, ending at 0x17F,
    // and the erase to the 0x2000 erase unit, ending at 0x1FFF.
    ASSERT_EQ(image.SetData(CODE + 0x100, 0x40, bytes.data(), 0), 0u);
    ASSERT_EQ(drov.Write(image, AREA_CODE_FLASH_1, OPT_VERIFY_AFTER_WRITE), 0u);
    EXPECT_EQ(sim.erases, (std::vector<Span>{{CODE, CODE + 0x1FFF}}));
    EXPECT_EQ(sim.writes, (std::vector<Span>{{CODE + 0x100, CODE + 0x17F}}));
    EXPECT_EQ(Commands().back(), 0x14) << "the read-back";
    sim.erases.clear();
    // The next write skips the erase and goes over bytes already written, so the simulator must
    // not insist on erased memory.
    sim.checkErased = false;
    ASSERT_EQ(drov.Write(image, AREA_CODE_FLASH_1, 0x20), 0u);
    EXPECT_TRUE(sim.erases.empty());
    u32 crc = 0;
    ASSERT_EQ(drov.CheckSum(2, AREA_CODE_FLASH_1, 0, &crc), 0u);
    // The simulator works out its value from its own memory over the inclusive range, so the two
    // agree only if the engine covered the whole area.
    EXPECT_EQ(crc, sim.Crc(CODE, CODE_END));
}

TEST_F(ZantEngineTest, ARefusedReadRequestIsTheDevicesErrorNeverData)
{
    for (bool zantGen2 : {false, true}) {
        SCOPED_TRACE(zantGen2 ? "ZANT Gen2" : "Drov");
        sim.gen2 = zantGen2;
        // Describe appends areas. Without the clearing, the second pass would add the table on top
        // of the first one.
        device.memory.Clear();
        Describe(zantGen2 ? 30 : 70);
        // The cast gives both branches the common base type, which the conditional operator needs
        // to yield a reference to either engine.
        AbstractProt& engine = zantGen2 ? static_cast<AbstractProt&>(gen2) : drov;
        sim.readRefusal = 0xD0;  // an address error
        HexBuffer back;
        EXPECT_EQ(engine.RangeReadArray(back, Ranges({{CODE, CODE + 3}}), 0), qvlerr::DEVICE_ADDRESS);
        EXPECT_EQ(GetResultInternalMessage(), "Command: 15, Response: D0");
        EXPECT_TRUE(back.IsBlank(CODE, CODE + 3)) << "the status byte is no memory content";

        HexBuffer image;
        // The image holds the same value as the refusal code. An engine that took the status byte
        // for data would find a match and pass the verify.
        const Bytes bytes(4, 0xD0);
        ASSERT_EQ(image.SetData(CODE, 4, bytes.data(), 0), 0u);
        EXPECT_EQ(engine.RangeVerifyArray(image, Ranges({{CODE, CODE + 3}}), 0), qvlerr::DEVICE_ADDRESS)
            << "the verify fails for the device's reason";
        EXPECT_EQ(GetResultInternalMessage(), "Command: 14, Response: D0");
        sim.readRefusal.reset();
    }
}

TEST_F(ZantEngineTest, SetupBaudrateMarksTheDescriptionLoadedOnce)
{
    ASSERT_EQ(drov.Connect(1, 0, 0, nullptr), 0u);
    // Connecting alone does not complete the description; the rate set-up does that.
    EXPECT_FALSE(device.IsLoadCompleted());
    ASSERT_EQ(drov.SetupBaudrate(115200), 0u);
    EXPECT_TRUE(device.IsLoadCompleted());
    settings.config[CONFIG_KEEP_COMM] = 1;
    // Counted after the set-up above, so that just the frames of SetupClock could change it.
    const size_t frames = sim.received.size();
    ASSERT_EQ(drov.SetupClock(), 0u);
    EXPECT_EQ(sim.received.size(), frames) << "the clock set-up is skipped";
}

}  // namespace
