/*
 * Checks the ORV engine's clock, baud rate, device value and set-up logic on both first-generation
 * and KilnF devices. The tests edit the shared device record and fake link, then call the engine
 * and compare what it derives from them. SetClockInfo has to succeed before the rate tests, since
 * the rates build on the clock it chose. The task family is picked at set-up, so a changed device
 * code needs FinishSetup or a new connect before range operations follow it.
 */
#include <memory>

#include "OrvFixture.h"

#include "api/ProtFactory.h"
#include "families/kilnf/Task_Option_KilnF.h"

namespace {

class OrvEngineTest : public OrvFixture {
protected:
    // A first-generation device: no flash-technology record.
    void MakeFirstGeneration()
    {
        // The empty device code marks the generation, and the closing Reconnect makes the engine
        // pick its tasks for it. The ratios 4/1 and 8/2 are equal on purpose, so a test can tell
        // which of two equal clocks wins.
        device.deviceCode.clear();
        device.oscFrequency = {1000000, 20000000};
        device.cpuFrequency = {1000000, 32000000};
        device.sciFrequency = {1000000, 32000000};
        device.cpuRatios = {{4, 1}, {8, 2}, {2, 1}};
        device.sciRatios.clear();
        Reconnect();
    }
};

TEST_F(OrvEngineTest, TheFactoryCreatesTheOrvEngine)
{
    std::unique_ptr<AbstractProt> created(CreateEngine(ProtEngine::ORV, Session()));
    EXPECT_NE(dynamic_cast<Prot_ORV*>(created.get()), nullptr);
}

TEST_F(OrvEngineTest, FirstGenerationRatioSearch)
{
    MakeFirstGeneration();
    // Highest fitting clock; of equal ones the first ratio's code.
    ASSERT_EQ(engine.SetClockInfo(1, 4000000, 0, 0), 0u);
    // 4 MHz gives 16 MHz with both 4/1 and 8/2, within the 32 MHz limit; code 4 shows that the
    // first one was kept.
    EXPECT_EQ(engine.GetCpuRatioCode(), 4);
    EXPECT_DOUBLE_EQ(engine.GetCpuClock(), 16000000.0);
    EXPECT_EQ(engine.GetSciRatioCode(), 0);  // no SCI ratios: any request passes

    // A requested clock takes the last ratio within 10 %.
    device.cpuRatios = {{2, 1}, {1, 2}, {9, 4}};
    // For 8.5 MHz both 2/1 (8 MHz) and 9/4 (9 MHz) are close enough, so the later entry in the
    // list decides.
    ASSERT_EQ(engine.SetClockInfo(1, 4000000, 8500000, 0), 0u);
    EXPECT_EQ(engine.GetCpuRatioCode(), 0x80);  // 9 / 4 = 9 MHz, 5.9 % off
    ASSERT_EQ(engine.SetClockInfo(1, 4000000, 2100000, 0), 0u);
    EXPECT_EQ(engine.GetCpuRatioCode(), 0xFE);  // 1 / 2

    struct Case {
        u8 clockType;
        u32 input, cpu, sci;
        std::vector<Ratio> sciRatios;
        u32 result;
    };
    // The ratios are still 2/1, 1/2 and 9/4. A request of 2.2 MHz differs from the 2 MHz of 1/2 by
    // 0.2 / 2 = 10 %, so the limit itself is already outside the tolerance.
    const Case refused[] = {
        {0, 4000000, 0, 0, {}, qvlerr::INVALID_ARGUMENT},           // several clock types, none chosen
        {1, 25000000, 0, 0, {}, qvlerr::FREQUENCY_NOT_SUPPORTED},   // input above the oscillator range
        {1, 4000000, 12000000, 0, {}, qvlerr::FREQUENCY_NOT_SUPPORTED},  // no ratio within 10 %
        {1, 4000000, 2200000, 0, {}, qvlerr::FREQUENCY_NOT_SUPPORTED},   // 1 / 2 exactly 10 % away
        {1, 4000000, 0, 0, {{16, 1}}, qvlerr::FREQUENCY_NOT_SUPPORTED},  // SCI clock above the CPU clock
    };
    device.supportedClocks = {0, 1};
    for (const Case& c : refused) {
        device.sciRatios = c.sciRatios;
        EXPECT_EQ(engine.SetClockInfo(c.clockType, c.input, c.cpu, c.sci), c.result) << c.input << " " << c.cpu;
        EXPECT_EQ(GetResult(), c.result);
    }
    // A refused call leaves no usable settings behind.
    device.sciRatios.clear();
    // The last refused case left a 16/1 SCI ratio that would fail this call too, hence the
    // clearing. The good call first stores the code of 9/4, so the 0 below proves that the refusal
    // reset it.
    ASSERT_EQ(engine.SetClockInfo(1, 4000000, 0, 0), 0u);
    EXPECT_EQ(engine.SetClockInfo(1, 25000000, 0, 0), qvlerr::FREQUENCY_NOT_SUPPORTED);
    EXPECT_EQ(engine.GetCpuRatioCode(), 0);
}

TEST_F(OrvEngineTest, FirstGenerationRateError)
{
    MakeFirstGeneration();
    ASSERT_EQ(engine.SetClockInfo(1, 4000000, 0, 0), 0u);  // 16 MHz serial base clock
    EXPECT_DOUBLE_EQ(engine._CalcORVGen1BaudrateError(1199, false), 100.0);
    // 16 MHz / (32 * 9600) is 52.08, rounded to 52, which leaves an error of about 0.16 %.
    EXPECT_NEAR(engine._CalcORVGen1BaudrateError(9600, false), (16e6 / (32 * 9600 * 52.0) - 1) * 100, 1e-9);
    // 1200 bit/s needs a divisor above 255: the fourfold step.
    EXPECT_NEAR(engine._CalcORVGen1BaudrateError(1200, false), (16e6 / (128 * 1200 * 104.0) - 1) * 100, 1e-9);
    EXPECT_TRUE(engine._IsSupportedORVGen1Baudrate(115200, true));
    EXPECT_FALSE(engine._IsSupportedORVGen1Baudrate(921600, false));

    // Divisor boundaries at 1200 bit/s and a divisor of exactly n + 0.5.
    struct Case {
        const char* name;
        u32 input, cpu;
        double clock;
        u32 rate;
        double error;
    };
    // The named divisor is one less than the quotient. 9830400 / (32 * 1200) is 256, so divisor
    // 255 still fits; 9868800 gives 257, so divisor 256 does not, and the fourfold step yields
    // 64.25, rounded to 64. In the last case 101.5 means divisor 100.5, which becomes 100, so the
    // error is taken against 101.
    const Case cases[] = {
        {"divisor 255 keeps the first step", 2457600, 0, 9830400, 1200, 0.0},
        {"divisor 256 takes the fourfold step", 2467200, 0, 9868800, 1200, (9868800 / (128 * 1200 * 64.0) - 1) * 100},
        {"a half rounds down", 1948800, 3897600, 3897600, 1200, (101.5 / 101 - 1) * 100},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(engine.SetClockInfo(1, c.input, c.cpu, 0), 0u) << c.name;
        ASSERT_DOUBLE_EQ(engine.GetCpuClock(), c.clock) << c.name;
        EXPECT_NEAR(engine._CalcORVGen1BaudrateError(c.rate, false), c.error, 1e-9) << c.name;
    }
}

TEST_F(OrvEngineTest, DerivedRatesKeepAwayFromTheLastListedRate)
{
    MakeFirstGeneration();
    ASSERT_EQ(engine.SetClockInfo(1, 4608000, 0, 0), 0u);  // 18.432 MHz: every serial rate exact
    link.tool = 12;
    struct Case {
        const char* name;
        u32 highestRate;
        std::vector<u32> rates;
    };
    // The derived rates are 576000 divided by whole numbers. 288000 is far enough from 576000,
    // 192000 is only 96000 below 288000 and drops out, and 144000 is again far enough from 288000.
    const Case cases[] = {
        {"every link rate", 0xFFFFFFFF, {9600, 19200, 38400, 57600, 115200, 144000, 288000, 576000}},
        // 192000 and 144000 lie within 100000 of the serial 115200.
        {"link up to 200000", 200000, {9600, 19200, 38400, 57600, 115200}},
    };
    for (const Case& c : cases) {
        link.highestRate = c.highestRate;
        tag_QVL_BaudrateInfo info;
        // The engine fills the caller's array and reports the number of entries in info.count, so
        // the spare zeros are cut off before comparing.
        std::vector<u32> rates(32, 0);
        ASSERT_EQ(engine.GetBaudrateInfo(&info, rates.data()), 0u) << c.name;
        rates.resize(info.count);
        EXPECT_EQ(rates, c.rates) << c.name;
        EXPECT_EQ(u32{info.highest}, c.rates.back()) << c.name;
    }
}

TEST_F(OrvEngineTest, KilnFRatesFollowThePeripheralClock)
{
    ASSERT_EQ(engine.SetClockInfo(0, 8000000, 0, 0), 0u);
    device.peripheralClock = 48000000;
    struct Case {
        u32 tool;
        u32 highest;
        u32 defaultRate;
    };
    for (const Case& c : {Case{1, 921600, 115200}, Case{12, 3000000, 2000000}}) {
        link.tool = c.tool;
        tag_QVL_BaudrateInfo info;
        std::vector<u32> rates(32, 0);
        ASSERT_EQ(engine.GetBaudrateInfo(&info, rates.data()), 0u);
        EXPECT_EQ(u32{info.highest}, c.highest) << c.tool;
        EXPECT_EQ(u32{info.lowest}, 9600u);
        EXPECT_EQ(u32{info.defaultRate}, c.defaultRate) << c.tool;
        EXPECT_EQ(rates[info.count - 1], c.highest);
        EXPECT_EQ(info.settable, 1);
    }
    link.interfaceType = 9;
    tag_QVL_BaudrateInfo none;
    // With no rates to offer for this interface type, the call succeeds even without an array.
    ASSERT_EQ(engine.GetBaudrateInfo(&none, nullptr), 0u);
    EXPECT_EQ(u32{none.count}, 0u);
    EXPECT_EQ(none.settable, 0);
}

TEST_F(OrvEngineTest, DeviceValuesByTechnology)
{
    struct Case {
        u32 kind;
        u32 kilnF, kilnF2;
    };
    const Case cases[] = {{3, 16, 16}, {10, 1, 0}, {11, 3, 3}, {14, 0, 0}, {31, 1, 0}, {902, 10, 10}, {77, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(engine.GetDeviceInfo(c.kind), c.kilnF) << c.kind;
    // No reconnect follows, so these values must come from the device code as it stands at the
    // time of the call.
    device.deviceCode = {0x30, 0, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) EXPECT_EQ(engine.GetDeviceInfo(c.kind), c.kilnF2) << c.kind;
    // KilnF2 devices have no option settings to write.
    HexBuffer image;
    image.SetOption(KilnFOption::LOCK_BITS, std::vector<u32>{CODE1, CODE1 + 0x3FF});
    EXPECT_EQ(engine.Write(image, AREA_SELECT_OPTIONS, 0), qvlerr::AREA_TYPE_NOT_SUPPORTED);

    MakeFirstGeneration();
    device.supportFAW = false;
    EXPECT_EQ(engine.GetDeviceInfo(10), 1u);  // the code flash has lock bits
    device.memory.Clear();
    EXPECT_EQ(engine.GetDeviceInfo(10), 0u);  // neither lock bits nor FAW: no option settings
    EXPECT_EQ(engine.BootCommand(1, 2), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(engine.Disconnect(), 0u);
}

TEST_F(OrvEngineTest, TheTaskFamilyFollowsTheDeviceOfTheLastSetUp)
{
    u32 blank = 0;
    // A parameter file for a first-generation device: the generic tasks,
    // which have no range blank check.
    device.deviceCode.clear();
    // Clearing the code is not enough by itself; FinishSetup makes the engine choose the task
    // family again.
    ASSERT_EQ(engine.FinishSetup(), 0u);
    EXPECT_EQ(engine.RangeBlankCheck(CODE1, CODE1_END, 0, &blank), qvlerr::NOT_SUPPORTED);
    // A connect to a KilnF device brings the KilnF tasks back.
    UseRecord(ORV_AREA_ERASE);
    Reconnect();
    EXPECT_EQ(engine.RangeBlankCheck(CODE1, CODE1_END, 0, &blank), 0u);
    // The variable started at 0, so a 1 shows that the check really ran and found the range blank.
    EXPECT_EQ(blank, 1u);
}

TEST_F(OrvEngineTest, ConnectRecordsTheDeviceCheckFlag)
{
    ASSERT_EQ(engine.Connect(0, 0, CONNECT_FLAG_DEVICE_CHECK_OFF, nullptr), 0u);
    EXPECT_EQ(settings.config[CONFIG_DEVICE_CHECK_OFF], 1);
    // A connect without the flag has to write 0, or the setting of the previous connect would live
    // on.
    ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u);
    EXPECT_EQ(settings.config[CONFIG_DEVICE_CHECK_OFF], 0);
    EXPECT_TRUE(sim.received.empty());
}

}  // namespace

namespace {

TEST_F(OrvEngineTest, FirstGenerationRefusalsBeforeTheDevice)
{
    MakeFirstGeneration();
    u32 value = 0;
    HexBuffer empty;
    // Kind 2 is refused differently by the two forms: the area form rejects the argument, while
    // the range form is not supported here.
    EXPECT_EQ(engine.CheckSum(2, AREA_CODE_FLASH_1, 0, &value), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(engine.RangeCheckSum(2, CODE1, CODE1_END, 0, &value), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(engine.RangeBlankCheck(CODE1, CODE1_END, 0, &value), qvlerr::NOT_SUPPORTED);
    // Both writes must notice the empty image before their erase, because the checks at the end
    // allow no traffic on the device or the link.
    EXPECT_EQ(engine.Write(empty, AREA_CODE_FLASH_1, 0), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(engine.RangeWriteArray(empty, Ranges({{CODE1, CODE1_END}}), 0x10000), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(engine.SetupClock(), 0u);
    EXPECT_TRUE(sim.received.empty());
    EXPECT_TRUE(link.sent.empty());
}

}  // namespace
