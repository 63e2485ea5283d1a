/*
 * Checks how external flash is made reachable. Before a range in external flash is used,
 * SetupExternalMemoryBootCommand sends the program of the loaded configuration file with command
 * 0x36 and notes this in info.externalMemoryBootSent, so that it goes out once per session. The
 * first fixture fills info by hand and calls this step directly or through the range tasks. The
 * second runs the connect task and checks how the sectors of the configuration become memory
 * areas. Both write real configuration files, built from a ParameterArea.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "fakes/ExternalLoaderFile.h"
#include "families/trustzone/Task_Connect_LYXTZ.h"
#include "families/trustzone/Task_Memory_TZ.h"
#include "families/trustzone/UtilityLYX.h"
#include "flashlib/families/trustzone/TzFixture.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 EXTERNAL = 0x60000000;
constexpr u32 LIBRARY_SIZE = 0x40;

AddressRange Range(const std::vector<std::pair<u32, u32>>& pieces)
{
    AddressRange r;
    for (auto [start, end] : pieces) r.AddTail(start, end);
    return r;
}

// The library bytes the configuration file carries behind its parameter area.
Bytes Library()
{
    Bytes b(LIBRARY_SIZE);
    // The pattern WriteConfiguration puts behind the parameter area, cut to a byte: i = 37 gives
    // 259, stored as 3. The test with several frames repeats the formula.
    for (u32 i = 0; i < LIBRARY_SIZE; ++i) b[i] = static_cast<u8>(i * 7);
    return b;
}

// A variant A device with internal flash and external flash reached through
// the boot program of an external-loader configuration.
class ExternalBootTest : public TzFixture {
protected:
    ExternalBootTest()
    {
        // With deviceType 1 and externalMemory set, the boot program is wanted; the skip test
        // changes one such condition at a time.
        info.deviceType = 1;
        info.externalMemory = true;
        AddArea(0x1, 0x08000000, 0x10000);
        AddArea(AREA_EXTERNAL_FLASH, EXTERNAL, 0x4000);
    }
    void AddArea(u32 type, u32 start, u32 size)
    {
        tag_QVL_MemoryAreaInfo area{};
        area.type = type;
        area.start = start;
        area.size = size;
        // One unit of 0x100 for every operation, so the ranges used by the tasks below are aligned
        // for each of them.
        area.eraseUnit = area.writeUnit = area.readUnit = area.checksumUnit = 0x100;
        info.memory.AddArea(area);
    }
    // bootMode: the configuration's memory interface kind; clock and mode: its first two setting words.
    void Configure(u32 bootMode, u32 clock, u32 mode, const std::string& name)
    {
        // The offsets are those of the words in the configuration's parameter area; words not set
        // here keep what ParameterArea gives them.
        ParameterArea area;
        area.Word(0x0D8, bootMode);
        area.Word(0x0DC, clock);
        area.Word(0x0E0, mode);
        // The name becomes part of the file name, which keeps the files of different calls apart.
        ASSERT_EQ(info.externalLoader.LoadFile(WriteConfiguration(area, LIBRARY_SIZE, "tz_" + name)), 0u);
    }
    u32 BootCommand(const AddressRange& ranges) { return UtilityLYX::SetupExternalMemoryBootCommand(Session(), ranges); }
};

TEST_F(ExternalBootTest, ConfigurationProgramGoesOutOnceBeforeExternalFlash)
{
    Configure(1, 0x105, 0, "once");
    // A range in internal flash alone succeeds without sending the program.
    EXPECT_EQ(BootCommand(Range({{0x08000000, 0x080000FF}})), 0u);
    EXPECT_TRUE(device.externalBoots.empty());

    // One external piece among internal ones is enough to need it.
    EXPECT_EQ(BootCommand(Range({{0x08000000, 0x080000FF}, {EXTERNAL, EXTERNAL + 0xFF}})), 0u);
    ASSERT_EQ(device.externalBoots.size(), 1u);
    EXPECT_EQ(device.externalBoots[0].clock, 0x05);  // the low byte of the clock word
    EXPECT_EQ(device.externalBoots[0].mode, 0x00);   // mode word 0
    EXPECT_EQ(device.externalBoots[0].size, LIBRARY_SIZE);
    EXPECT_EQ(device.externalBoots[0].program, Library());
    EXPECT_TRUE(info.externalMemoryBootSent);

    EXPECT_EQ(BootCommand(Range({{EXTERNAL, EXTERNAL + 0xFF}})), 0u);
    // Still one: the flag set by the call before holds the program back.
    EXPECT_EQ(device.externalBoots.size(), 1u);
}

TEST_F(ExternalBootTest, AProgramOfSeveralFramesGoesOutByteForByteWithItsHolesAs0xFF)
{
    ParameterArea area;
    area.Word(0x0D8, 1);
    area.Word(0x0DC, 3);
    area.Word(0x0E0, 0);
    const std::string whole = WriteConfiguration(area, 2500, "tz_frames");
    const std::string holed = ::testing::TempDir() + "/elc_tz_frames_holed.hex";
    // Cuts a hole into the file with the external tool srec_cat, which must be installed. The
    // upper limit is exclusive, so 0x1500 to 0x15FF are missing.
    const std::string command = "srec_cat " + whole + " -intel -exclude 0x1500 0x1600 -o " + holed + " -intel";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(info.externalLoader.LoadFile(holed), 0u) << GetResultInternalMessage();

    EXPECT_EQ(BootCommand(Range({{EXTERNAL, EXTERNAL}})), 0u) << GetResultInternalMessage();
    Bytes expected(2500);
    // The program starts at 0x1000 in the file, so the hole lies at offsets 0x500 to 0x5FF, inside
    // the second frame.
    for (u32 i = 0; i < expected.size(); ++i) expected[i] = i >= 0x500 && i < 0x600 ? 0xFF : static_cast<u8>(i * 7);
    ASSERT_EQ(device.externalBoots.size(), 1u);
    EXPECT_EQ(device.externalBoots[0].size, 2500u);
    EXPECT_EQ(device.externalBoots[0].program, expected);
    std::vector<size_t> frames;
    for (const auto& f : FramesOf(0x36))
        if (f.data) frames.push_back(f.payload.size());
    // The command frame is left out by the data test above; 2500 bytes split into 1024 + 1024 +
    // 452.
    EXPECT_EQ(frames, (std::vector<size_t>{1024, 1024, 452}));
}

TEST_F(ExternalBootTest, NonZeroModeWordSendsModeOne)
{
    // Mode word 2 shows that any other value than zero is folded to 1 and not passed on.
    Configure(1, 3, 2, "mode");
    EXPECT_EQ(BootCommand(Range({{EXTERNAL, EXTERNAL}})), 0u);
    ASSERT_EQ(device.externalBoots.size(), 1u);
    EXPECT_EQ(device.externalBoots[0].mode, 0x01);
}

TEST_F(ExternalBootTest, NothingIsSentWhereTheBootProgramIsNotWanted)
{
    Configure(1, 3, 0, "skip");
    const std::vector<std::pair<const char*, std::function<void(DeviceInfo&)>>> cases = {
        {"protocol 9", [](DeviceInfo& d) { d.deviceType = 9; }},
        {"no external memory", [](DeviceInfo& d) { d.externalMemory = false; }},
        {"loader setting", [](DeviceInfo& d) { d.externalLoaderSetting = true; }},
    };
    for (const auto& [what, edit] : cases) {
        // Puts back what an earlier case changed, so that each case differs from the wanted state
        // in one point only.
        info.deviceType = 1;
        info.externalMemory = true;
        info.externalLoaderSetting = false;
        edit(info);
        // Not needing the program counts as success, and the flag must stay false because nothing
        // was sent.
        EXPECT_EQ(BootCommand(Range({{EXTERNAL, EXTERNAL}})), 0u) << what;
        EXPECT_FALSE(info.externalMemoryBootSent) << what;
    }
    EXPECT_TRUE(device.received.empty());
}

TEST_F(ExternalBootTest, FailuresLeaveTheProgramUnsent)
{
    // No configuration: its program cannot be loaded.
    EXPECT_NE(BootCommand(Range({{EXTERNAL, EXTERNAL}})), 0u);

    // Interface kind 0 is refused on the host, before the device sees a frame.
    Configure(0, 3, 0, "kind");
    EXPECT_EQ(BootCommand(Range({{EXTERNAL, EXTERNAL}})), 0xE1000017u);
    EXPECT_TRUE(device.received.empty());

    Configure(1, 3, 0, "refused");
    // Now the device itself refuses command 0x36.
    device.errorStatus[0x36] = 0xE7;
    EXPECT_NE(BootCommand(Range({{EXTERNAL, EXTERNAL}})), 0u);
    // The flag may be set only after success; otherwise the repeated call below would skip the
    // program and leave external flash unreachable.
    EXPECT_FALSE(info.externalMemoryBootSent);
    device.errorStatus.clear();
    EXPECT_TRUE(device.externalBoots.empty());
    EXPECT_EQ(BootCommand(Range({{EXTERNAL, EXTERNAL}})), 0u);  // tried again
    EXPECT_EQ(device.externalBoots.size(), 1u);
    EXPECT_TRUE(info.externalMemoryBootSent);
}

TEST_F(ExternalBootTest, RangeTasksPrepareExternalFlashFirst)
{
    HexBuffer image;
    const Bytes data(0x100, 0x5A);
    ASSERT_EQ(image.SetData(EXTERNAL, 0x100, data.data(), 0), 0u);
    const AddressRange range = Range({{EXTERNAL, EXTERNAL + 0xFF}});
    HexBuffer readInto;
    // The order matters in the second loop: verify compares with image, which the write entry has
    // sent by then.
    const std::vector<std::pair<const char*, std::function<u32()>>> tasks = {
        {"erase", [&] { return Task_Erase_LYXTZ(range).Run(Session()); }},
        {"write", [&] { return Task_Write_LYXTZ(range, image).Run(Session()); }},
        {"read", [&] { return Task_Read_LYXTZ(range, readInto).Run(Session()); }},
        {"verify", [&] { return Task_ReadVerify_LYXTZ(range, image).Run(Session()); }},
        {"checksum", [&] { return Task_CheckSum_LYXTZ(range).Run(Session()); }},
    };
    Configure(0, 3, 0, "tasks");  // a kind the device cannot take: every task stops before its work
    for (const auto& [what, run] : tasks) {
        device.received.clear();
        recorder.information.clear();
        EXPECT_EQ(run(), 0xE1000017u) << what;
        EXPECT_TRUE(device.received.empty()) << what;
        ASSERT_FALSE(recorder.OfKind(EVENT_INFO_END).empty()) << what;
        // The End report has to carry the same code as the return value, so a task that stops
        // early still closes its report.
        EXPECT_EQ(recorder.OfKind(EVENT_INFO_END).back().b, 0xE1000017u) << what;
    }
    for (const auto& [what, run] : tasks) {
        Configure(1, 3, 0, std::string("task_") + what);
        // Without this reset only the first task would send the program, and the check on the
        // first frame would fail for the others.
        info.externalMemoryBootSent = false;
        device.received.clear();
        EXPECT_EQ(run(), 0u) << what;
        ASSERT_FALSE(device.received.empty()) << what;
        // The program must come ahead of the task's own command, which needs the flash to be
        // reachable.
        EXPECT_EQ(device.received.front().command, 0x36) << what;
    }
}

class ExternalConnectTest : public TzFixture {
protected:
    ExternalConnectTest()
    {
        device.bootCode = 5;  // a device without boundaries or levels to read
        // The device reports external flash from 0x60000000 to 0x63FFFFFF; the configured start is
        // checked against this range.
        device.areas.push_back({0x40, EXTERNAL, 0x63FFFFFF, 0x1000, 0x100, 0x100, 0x1000});
    }
    std::vector<std::pair<u32, u32>> ExternalAreas() const
    {
        std::vector<std::pair<u32, u32>> found;
        for (const auto& a : info.memory.GetAreas())
            if (a.type == AREA_EXTERNAL_FLASH) found.push_back({a.start, a.size});
        return found;
    }
    u32 Run() { return Task_Connect_LYXTZ(TzConnect::LevelRaiseFromFlags(0)).Run(Session()); }
    void Configure(u32 start, const std::string& name)
    {
        ParameterArea area;
        area.Word(0x0CC, start);
        // Pairs of sector size and count: two sectors of 0x1000 and one of 0x2000.
        area.Sectors({{0x1000, 2}, {0x2000, 1}});
        ASSERT_EQ(info.externalLoader.LoadFile(WriteConfiguration(area, LIBRARY_SIZE, "tz_" + name)), 0u);
    }
};

TEST_F(ExternalConnectTest, ConfigurationSectorsBecomeTheExternalAreas)
{
    ASSERT_EQ(Run(), 0u);
    EXPECT_TRUE(ExternalAreas().empty());  // without a configuration the device's area stays apart

    info.Initialize();
    Configure(EXTERNAL, "sectors");
    ASSERT_EQ(Run(), 0u);
    // Each pair gives one area of size times count: 2 * 0x1000 at the start, and 1 * 0x2000
    // directly behind it.
    EXPECT_EQ(ExternalAreas(), (std::vector<std::pair<u32, u32>>{{EXTERNAL, 0x2000}, {EXTERNAL + 0x2000, 0x2000}}));
    EXPECT_TRUE(info.externalMemory);
}

TEST_F(ExternalConnectTest, ConfigurationOutsideTheDevicesExternalFlashIsRefused)
{
    // Above the last external address of the device, 0x63FFFFFF, so connecting fails as a whole.
    Configure(0x70000000, "outside");
    EXPECT_EQ(Run(), 0xE300010Fu);
}

}  // namespace
