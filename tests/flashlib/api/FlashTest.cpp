#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/Flash.h"
#include "api/Prot_Generic.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/RecordingCom.h"
#include "fakes/RecordingProt.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

using Log = std::vector<std::string>;

// A recording port that refuses to open with g_refusal when it is not 0.
u32 g_refusal = 0;
// The factory is a plain function without arguments, so the wanted refusal reaches it through the
// global variable. The caller owns the new port.
AbstractCom* MakeRefusingCom()
{
    auto* port = new RecordingCom();
    port->openResult = g_refusal;
    return port;
}

class FlashTest : public ::testing::Test {
protected:
    // A session on a recording serial port with a recording family engine.
    u32 Open(u32 protocol, u32 interfaceType = 0, u32 flags = 0)
    {
        return flash.Open(protocol, TOOL_SERIAL, "/dev/ttyFAKE", interfaceType, flags);
    }
    // Returns the first failure, and does not try to connect a session that did not open.
    u32 OpenConnected(u32 protocol = 3, u32 flags = 0)
    {
        u32 result = Open(protocol, 0, flags);
        if (result == 0) result = flash.Connect(0, 0, 0, nullptr);
        return result;
    }
    // Valid only after an Open that made a recording engine, since the pointer is dereferenced
    // without a test.
    RecordingProt& Engine() { return *engines.last; }

    // The two factories are declared before the session and so outlive it. The session's
    // destructor may still disconnect and delete its engine, which writes to the log held here.
    RecordingComFactory ports;
    RecordingEngineFactory engines;
    Flash flash;
};

TEST_F(FlashTest, OpenFailuresFreeEverything)
{
    // The first three cases fail on an unknown tool or protocol number; in the last, both are
    // valid and the port itself refuses to open.
    struct Case {
        u32 tool;
        u32 protocol;
        u32 openResult;
        u32 result;
    } cases[] = {
        {7, 1, 0, qvlerr::TOOL_CONFIG_NOT_SUPPORTED},
        {TOOL_SERIAL, 11, 0, qvlerr::TOOL_CONFIG_NOT_SUPPORTED},
        {TOOL_SERIAL, 0, 0, qvlerr::TOOL_CONFIG_NOT_SUPPORTED},
        {TOOL_SERIAL, 1, qvlerr::TOOL_IN_USE, qvlerr::TOOL_IN_USE},
    };
    for (const auto& c : cases) {
        Flash session;
        // Cleared first, so that a pointer left from an earlier port cannot disturb the check at
        // the end of the case.
        RecordingCom::latest = nullptr;
        g_refusal = c.openResult;
        AbstractCom::SetFactory(&MakeRefusingCom);
        EXPECT_EQ(session.Open(c.protocol, c.tool, "/dev/ttyFAKE", 0, 0), c.result) << c.tool << " " << c.protocol;
        EXPECT_EQ(GetResult(), c.result);
        EXPECT_FALSE(session.IsOpen());
        EXPECT_EQ(session.GetDriver(), nullptr);
        EXPECT_EQ(session.GetEngine(), nullptr);
        EXPECT_EQ(RecordingCom::latest, nullptr) << "the port object is freed again";
    }
    // The factory is set through a static call and would stay in force beyond this loop.
    AbstractCom::SetFactory(&RecordingCom::Make);
}

TEST_F(FlashTest, OpenTwiceIsAStateError)
{
    ASSERT_EQ(Open(1), 0u);
    EXPECT_TRUE(flash.IsOpen());
    EXPECT_EQ(flash.GetDevice().deviceType, 1u);
    EXPECT_NE(dynamic_cast<Prot_Generic*>(flash.GetEngine()), nullptr);
    AbstractDriver* driver = flash.GetDriver();
    // The refused second Open must leave the first session intact, so the driver has to be the
    // same object as before.
    EXPECT_EQ(Open(1), qvlerr::INVALID_STATE);
    EXPECT_EQ(flash.GetDriver(), driver);
}

TEST_F(FlashTest, OpenFlagsReachTheSettingsAndTheMessageSwitch)
{
    CallbackRecorder recorder;
    flash.SetFlashCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
    ASSERT_EQ(Open(3, 0, OPEN_FLAG_NOTHING | OPEN_FLAG_KEEP_COMM | OPEN_FLAG_MESSAGES), 0u);
    const u8* config = flash.GetSettings().config;
    EXPECT_EQ(config[CONFIG_SKIP_SETUP], 1);
    EXPECT_EQ(config[CONFIG_KEEP_COMM], 1);
    EXPECT_EQ(config[CONFIG_OPEN], 1);
    // This setting was not asked for, which shows that flags do not spill into their neighbours.
    EXPECT_EQ(config[CONFIG_CHALLENGE_RESPONSE], 0);
    // Codes above 9 are delivered only with the message switch on, so the arrival of code 10
    // proves that the flag reached the event object.
    flash.GetEvents().Message(10, "detail");
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_MESSAGE).size(), 1u);

    Flash plain;
    ASSERT_EQ(plain.Open(3, TOOL_SERIAL, "/dev/ttyFAKE", 0, 0), 0u);
    EXPECT_EQ(plain.GetSettings().config[CONFIG_SKIP_SETUP], 0);
    EXPECT_EQ(plain.GetSettings().config[CONFIG_KEEP_COMM], 0);
}

// With loopback on, the driver discards as many received bytes as it sent. Two bytes go out, so
// the answer is the third byte, 0x55; without loopback the first byte, 0xAA, is taken for the
// answer. It needs both interface type 1 and one of the echoing protocols.
TEST_F(FlashTest, LoopbackOnlyOnInterfaceOneForTheEchoingProtocols)
{
    struct Case {
        u32 interfaceType;
        u32 protocol;
        bool loopback;
    } cases[] = {
        {1, 4, true}, {1, 3, true}, {1, 8, true}, {1, 10, true}, {2, 4, false}, {1, 1, false}, {0, 3, false},
    };
    for (const auto& c : cases) {
        Flash session;
        ASSERT_EQ(session.Open(c.protocol, TOOL_SERIAL, "/dev/ttyFAKE", c.interfaceType, 0), 0u);
        RecordingCom& port = *RecordingCom::latest;
        port.reply = {0xAA, 0xBB, 0x55};  // the echo of two sent bytes, then the answer
        const u8 send[2] = {0xAA, 0xBB};
        u8 answer = 0;
        session.GetDriver()->EnableCommPort(true);
        EXPECT_EQ(session.GetDriver()->SendRecv(send, 2, &answer, 1), 0u);
        EXPECT_EQ(answer, c.loopback ? 0x55 : 0xAA) << c.interfaceType << " " << c.protocol;
    }
}

TEST_F(FlashTest, CloseDisconnectsClosesAndReportsSuccessWhateverFails)
{
    ASSERT_EQ(OpenConnected(), 0u);
    EXPECT_TRUE(flash.IsConnected());
    // A failing disconnect must neither stop the closing nor show in its result.
    engines.results["Disconnect"] = qvlerr::TIMEOUT;
    engines.log.clear();
    EXPECT_EQ(flash.Close(0), 0u);
    EXPECT_EQ(GetResult(), 0u);
    EXPECT_FALSE(flash.IsOpen());
    EXPECT_FALSE(flash.IsConnected());
    // The engine has to disconnect before it is deleted.
    EXPECT_EQ(engines.log, (Log{"Disconnect", "~engine"}));
    EXPECT_EQ(RecordingCom::latest, nullptr) << "the port was freed";
    EXPECT_EQ(flash.Close(0), 0u) << "closing a closed session is allowed";
}

TEST_F(FlashTest, FailedConnectLeavesTheSessionUnconnected)
{
    ASSERT_EQ(Open(3), 0u);
    engines.results["Connect"] = qvlerr::DEVICE_NOT_RESPONDING;
    EXPECT_EQ(flash.Connect(1, 2, 3, nullptr), qvlerr::DEVICE_NOT_RESPONDING);
    EXPECT_FALSE(flash.IsConnected());
    EXPECT_EQ(flash.Close(0), 0u);
    EXPECT_EQ(engines.log, (Log{"Connect 1 2 3 null", "~engine"})) << "no disconnect without a connection";
}

TEST_F(FlashTest, DeletingAnOpenSessionClosesIt)
{
    {
        Flash session;
        ASSERT_EQ(session.Open(3, TOOL_SERIAL, "/dev/ttyFAKE", 0, 0), 0u);
        ASSERT_EQ(session.Connect(0, 0, 0, nullptr), 0u);
        // Sets a result for the destructor to leave alone. An explicit Close, by contrast, records
        // 0.
        SetResult(qvlerr::DEVICE_WRITE);
    }
    EXPECT_EQ(engines.log, (Log{"Connect 0 0 0 null", "Disconnect", "~engine"}));
    EXPECT_EQ(GetResult(), qvlerr::DEVICE_WRITE) << "closing on deletion records nothing";
}

TEST_F(FlashTest, SetupClockRunsTheSetUpUnlessSkipped)
{
    // The clock values always go to the engine first. The set-up itself follows only if they were
    // accepted and the open flags do not skip it, and a refusal becomes the result.
    struct Case {
        u32 flags;
        u32 clockInfoResult;
        u32 result;
        Log calls;
    } cases[] = {
        {0, 0, 0, {"SetClockInfo 1 2 3 4", "SetupClock"}},
        {OPEN_FLAG_NOTHING, 0, 0, {"SetClockInfo 1 2 3 4"}},
        {0, qvlerr::FREQUENCY_NOT_SUPPORTED, qvlerr::FREQUENCY_NOT_SUPPORTED, {"SetClockInfo 1 2 3 4"}},
    };
    for (const auto& c : cases) {
        Flash session;
        ASSERT_EQ(session.Open(3, TOOL_SERIAL, "/dev/ttyFAKE", 0, c.flags), 0u);
        // Emptied after Open, so the log holds nothing but the calls of SetupClock, and a failure
        // planted for one case does not reach the next.
        engines.log.clear();
        engines.results.clear();
        if (c.clockInfoResult != 0) engines.results["SetClockInfo"] = c.clockInfoResult;
        EXPECT_EQ(session.SetupClock(1, 2, 3, 4), c.result);
        EXPECT_EQ(engines.log, c.calls);
    }
}

TEST_F(FlashTest, ClockInfoComesFromTheDescription)
{
    ASSERT_EQ(Open(3), 0u);
    DeviceInfo& d = flash.GetDevice();
    d.oscFrequency = {1000000, 20000000};
    // A minimum of 0 is passed on unchanged for the CPU, while the same minimum for the SCI makes
    // both of its bounds 0.
    d.cpuFrequency = {0, 48000000};
    d.sciFrequency = {0, 20000000};
    // A clock entry in the record is one byte, so 0x101 arrives as 0x01.
    d.supportedClocks = {0x101, 2};
    // A ratio is packed with its first number in the high byte and its second in the low byte: 4/1
    // becomes 0x0401. A default Ratio comes out as 0x0001.
    d.cpuRatios = {Ratio{4, 1}, Ratio{}};
    d.sciRatios = {Ratio{1, 2}};
    // Whether the clock can be set is asked of the engine under number 900 and does not come from
    // the description.
    Engine().deviceInfo[900] = 1;
    tag_QVL_ClockInfo info{};
    EXPECT_EQ(flash.GetClockInfo(&info), 0u);
    EXPECT_EQ(info.clockSettable, 1);
    EXPECT_EQ(u32{info.oscMin}, 1000000u);
    EXPECT_EQ(u32{info.oscMax}, 20000000u);
    EXPECT_EQ(u32{info.cpuMin}, 0u);
    EXPECT_EQ(u32{info.cpuMax}, 48000000u);
    EXPECT_EQ(u32{info.sciMin}, 0u);
    EXPECT_EQ(u32{info.sciMax}, 0u) << "an SCI bound of 0 reports both as 0";
    EXPECT_EQ(info.clockCount, 2);
    EXPECT_EQ(info.clocks[0], 0x01);
    EXPECT_EQ(info.cpuRatioCount, 2);
    EXPECT_EQ(u16{info.cpuRatios[0]}, 0x0401);
    EXPECT_EQ(u16{info.cpuRatios[1]}, 0x0001);
    EXPECT_EQ(info.sciRatioCount, 1);
    EXPECT_EQ(u16{info.sciRatios[0]}, 0x0102);

    // A description holding more than the record does is cut, not overrun.
    d.supportedClocks.assign(300, 7);
    d.cpuRatios.assign(40, Ratio{1, 1});
    d.sciRatios.assign(40, Ratio{1, 1});
    // Sixteen marked bytes follow the record, so that writing past its end would change the first
    // of them.
    std::vector<u8> guarded(sizeof(tag_QVL_ClockInfo) + 16, 0xEE);
    EXPECT_EQ(flash.GetClockInfo(reinterpret_cast<tag_QVL_ClockInfo*>(guarded.data())), 0u);
    const auto* cut = reinterpret_cast<const tag_QVL_ClockInfo*>(guarded.data());
    EXPECT_EQ(cut->clockCount, QVL_CLOCK_MAX);
    EXPECT_EQ(cut->cpuRatioCount, QVL_CPU_RATIO_MAX);
    EXPECT_EQ(cut->sciRatioCount, QVL_SCI_RATIO_MAX);
    EXPECT_EQ(guarded[sizeof(tag_QVL_ClockInfo)], 0xEE);
    Engine().deviceInfo[900] = 0;
    EXPECT_EQ(flash.GetClockInfo(&info), 0u);
    EXPECT_EQ(info.clockSettable, 0);
}

TEST_F(FlashTest, DeviceStringsByKind)
{
    ASSERT_EQ(Open(3), 0u);
    DeviceInfo& d = flash.GetDevice();
    // The buffer takes 64 characters with the closing zero, so a name of 80 is cut to 63.
    d.productName = std::string(80, 'P');
    d.bootFirmwareVersion = "V1.2.3";
    d.bootCodeText = "C6";
    d.identificationText = "00112233";
    d.externalFlashName = "SPI1";
    d.jedecId = {0xEF, 0x40, 0x18};
    struct Case {
        u32 kind;
        bool externalMemory;
        std::string text;
    } cases[] = {
        {100, false, std::string(63, 'P')}, {101, false, "V1.2.3"}, {903, false, "C6"}, {904, false, "00112233"},
        {910, false, ""},                   {910, true, "SPI1"},    {912, false, ""},   {912, true, "EF"},
        {913, true, "40"},                  {914, true, "18"},
    };
    for (const auto& c : cases) {
        d.externalMemory = c.externalMemory;
        char text[64];
        // Filled with a letter so that a missing closing zero would show in the comparison.
        std::fill(std::begin(text), std::end(text), 'x');
        EXPECT_EQ(flash.GetDeviceString(c.kind, text), 0u) << c.kind;
        EXPECT_EQ(std::string(text), c.text) << c.kind;
    }
    char untouched[64] = "keep";
    // Unknown numbers, among them direct neighbours of valid ones, are refused without touching
    // the buffer.
    for (u32 kind : {0u, 102u, 902u, 911u, 915u}) {
        EXPECT_EQ(flash.GetDeviceString(kind, untouched), qvlerr::INVALID_ARGUMENT) << kind;
        EXPECT_STREQ(untouched, "keep");
    }
    // An id that was never read gives "00" while external memory is present; without external
    // memory the text is empty.
    d.jedecId = {};
    d.externalMemory = true;
    char text[64];
    EXPECT_EQ(flash.GetDeviceString(912, text), 0u);
    EXPECT_STREQ(text, "00");
}

TEST_F(FlashTest, DeviceValuesByKind)
{
    ASSERT_EQ(Open(3), 0u);
    DeviceInfo& d = flash.GetDevice();
    tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(AREA_CODE_FLASH_1, 0);
    area.size = 0x100;
    d.memory.AddArea(area);
    area.attribute = AREA_ATTR_INTERNAL;
    d.memory.AddArea(area);
    d.externalFlashSize = 0x800000;
    // The engine answers with the number plus 1000, so a value such as 1003 can only have been
    // passed on from it.
    for (u32 kind : {3u, 8u, 10u, 20u, 30u, 32u, 50u, 200u, 902u}) Engine().deviceInfo[kind] = kind + 1000;
    u32 value = 0;
    EXPECT_EQ(flash.GetDeviceInfo(1, &value), 0u);
    EXPECT_EQ(value, 1u) << "internal areas are not counted";
    EXPECT_EQ(flash.GetDeviceInfo(911, &value), 0u);
    EXPECT_EQ(value, 0x800000u);
    for (u32 kind : {3u, 8u, 10u, 20u, 30u, 32u, 50u, 200u, 902u}) {
        EXPECT_EQ(flash.GetDeviceInfo(kind, &value), 0u) << kind;
        EXPECT_EQ(value, kind + 1000) << kind;
    }
    // These numbers lie at the edges of the accepted ones. 900 is refused here although
    // GetClockInfo uses it with the engine.
    for (u32 kind : {0u, 2u, 9u, 21u, 29u, 33u, 51u, 199u, 900u, 901u, 903u, 912u}) {
        value = 77;
        EXPECT_EQ(flash.GetDeviceInfo(kind, &value), qvlerr::INVALID_ARGUMENT) << kind;
        EXPECT_EQ(value, 77u);
    }
    // One visible area exists already, so these bring the number to 65.
    for (u32 i = 0; i < 64; ++i) d.memory.AddArea(MemoryInfo::CreateMemoryArea(AREA_DATA_FLASH_1, 0));
    value = 77;
    EXPECT_EQ(flash.GetDeviceInfo(1, &value), 0u);
    EXPECT_EQ(value, 0u) << "65 visible areas count as none";
}

TEST_F(FlashTest, ConfigurationSwitchOnlyForItsIdentifier)
{
    // The steps run in order on one session and build on each other. An unknown identifier leaves
    // the switch as it was, on or off. With the right identifier, 1 turns it on and 2 turns it
    // off; the number itself is not stored.
    struct Case {
        u32 identifier;
        u32 value;
        u8 expected;
    } steps[] = {
        {FLASH_CONFIG_ID_BOOT_FIRMWARE_VERSION, 1, 1}, {5, 0, 1}, {5, 1, 1}, {FLASH_CONFIG_ID_BOOT_FIRMWARE_VERSION, 2, 0},
        {0x51564C02, 1, 0},
    };
    for (const auto& s : steps) {
        flash.SetConfiguration(s.identifier, s.value);
        EXPECT_EQ(flash.GetSettings().config[CONFIG_VALUE], s.expected) << std::hex << s.identifier << " " << s.value;
    }
}

TEST_F(FlashTest, BootImageIsReadWholeOrForgotten)
{
    const std::string path = ::testing::TempDir() + "boot_image.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // The length is given because the data contains a zero byte, at which a plain C string
        // would end.
        out << std::string("\x01\x02\x00\x04", 4);
    }
    DeviceInfo& d = flash.GetDevice();
    EXPECT_EQ(flash.LoadBootImageFile(3, path.c_str()), 0u);
    EXPECT_TRUE(d.bootImageLoaded);
    EXPECT_EQ(d.bootImageKind, 3u);
    EXPECT_EQ(d.bootImage, (std::vector<u8>{1, 2, 0, 4}));

    const std::string missing = path + ".missing";
    EXPECT_NE(flash.LoadBootImageFile(5, missing.c_str()), 0u);
    EXPECT_EQ(d.bootImageKind, 3u) << "a failed read keeps what was loaded";
    EXPECT_EQ(d.bootImage.size(), 4u);

    // A null path is the request to forget the image, unlike a path that cannot be read.
    EXPECT_EQ(flash.LoadBootImageFile(0, nullptr), 0u);
    EXPECT_FALSE(d.bootImageLoaded);
    EXPECT_EQ(d.bootImageKind, 0u);
    EXPECT_TRUE(d.bootImage.empty());
    std::remove(path.c_str());
}

class RangeCopyHexTest : public FlashTest {
protected:
    // Lays out code flash at 0x0 to 0xFFF in units of 0x10 and data flash at 0x2000 to 0x20FF in
    // units of 4, with a gap between them. The description is filled in directly, without opening
    // the session.
    void SetUp() override
    {
        MemoryInfo& m = flash.GetDevice().memory;
        auto area = [&](u32 type, u32 start, u32 size, u32 write) {
            tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 0);
            a.start = start;
            a.size = size;
            a.writeUnit = write;
            a.eraseUnit = write;
            a.readUnit = 1;
            m.AddArea(a);
        };
        area(AREA_CODE_FLASH_1, 0x0, 0x1000, 0x10);
        area(AREA_DATA_FLASH_1, 0x2000, 0x100, 4);
    }
    std::vector<u8> Read(const HexBuffer& image, u32 address, u32 count)
    {
        // Starts as zeros, so an FF in the result cannot be the buffer's own filling.
        std::vector<u8> bytes(count, 0);
        image.GetData(address, count, bytes.data(), 0);
        return bytes;
    }

    HexBuffer source;
    HexBuffer destination;
};

TEST_F(RangeCopyHexTest, DataIsWidenedToWriteUnitsAndPaddedWithFF)
{
    const u8 data[] = {0x11, 0x22};
    // The write unit is 0x10, so two bytes at 0x104 become the unit 0x100 to 0x10F with FF around
    // them. The older 0x99 at 0x100 is overwritten by that padding and not kept.
    source.SetData(0x104, 2, data, 0);
    source.SetData(0x2000, 2, data, 0);
    const u8 old[] = {0x99};
    destination.SetData(0x100, 1, old, 0);
    const u32 starts[] = {0x0};
    const u32 ends[] = {0xFFF};
    EXPECT_EQ(flash.RangeCopyHex(source, destination, 1, starts, ends, 0), 0u);
    std::vector<u8> expected(16, 0xFF);
    expected[4] = 0x11;
    expected[5] = 0x22;
    EXPECT_EQ(Read(destination, 0x100, 16), expected);
    EXPECT_EQ(destination.GetDataRange(0, 0xFFFFFFFF).GetList().size(), 1u) << "only the unit around the data";
    EXPECT_TRUE(destination.IsBlank(0x2000, 0x20FF)) << "outside the ranges nothing is copied";
}

TEST_F(RangeCopyHexTest, FillFlagsCopyWholeAreas)
{
    const u32 starts[] = {0x2000};
    const u32 ends[] = {0x20FF};
    // The source is empty, so without the flag there would be no data to widen. With it, the whole
    // data flash arrives as FF.
    EXPECT_EQ(flash.RangeCopyHex(source, destination, 1, starts, ends, FILL_DATA_FLASH), 0u);
    EXPECT_TRUE(destination.IsFilled(0x2000, 0x100));
    EXPECT_EQ(Read(destination, 0x20FF, 1), std::vector<u8>{0xFF});
}

TEST_F(RangeCopyHexTest, RangesOverBordersOrReversedAreRefused)
{
    const u8 data[] = {0x11};
    source.SetData(0x10, 1, data, 0);
    // The ranges run from code flash into data flash, from code flash into the gap, lie wholly
    // outside both areas, or end before they start.
    struct Case {
        u32 start;
        u32 end;
    } cases[] = {{0x0F00, 0x2010}, {0x0F00, 0x1800}, {0x3000, 0x3010}, {0x20, 0x10}};
    for (const auto& c : cases) {
        // The first range is valid and contains the byte at 0x10. A destination that stays blank
        // therefore shows that all ranges are checked before any is copied.
        const u32 starts[] = {0x0, c.start};
        const u32 ends[] = {0xFF, c.end};
        EXPECT_EQ(flash.RangeCopyHex(source, destination, 2, starts, ends, 0), qvlerr::INVALID_ADDRESS)
            << std::hex << c.start;
        EXPECT_TRUE(destination.IsBlank(0, 0xFFFFFFFF)) << "nothing copied before the refusal";
    }
}

}  // namespace
