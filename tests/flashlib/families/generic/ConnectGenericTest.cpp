/*
 * Runs the connect task against a simulated boot-mode device and checks both what goes over the
 * link and what ends up in the device record. A test sets the simulator's answers, calls
 * Connect(), which runs a new task on the fixture's session, then reads the result code, the boot
 * code, the simulator's command log and the fields of device. A test that connects more than once
 * resets whichever part must not carry over. The mode entry table and the ratio conversion are
 * also called directly, without a link.
 */
#include <algorithm>
#include <functional>
#include <string>

#include "families/generic/Task_Connect_Generic.h"
#include "flashlib/families/generic/GenericTaskFixture.h"

namespace {

class ConnectGenericTest : public GenericTaskFixture {
protected:
    // The task stores the boot code through the pointer it is given, so bootCode can still be
    // checked after the task is gone. The default flags carry no endian choice and do not make
    // loaded parameters authoritative; tests pass 0x2 or 0x4 for the former and 0x10 for the
    // latter.
    u32 Connect(u32 mode = 1, u32 flags = 0)
    {
        Task_Connect_Generic task(mode, flags, 0, &bootCode);
        return task.Run(Session());
    }
    u8 bootCode = 0;
};

TEST_F(ConnectGenericTest, IdentifiesAFirstGenerationDevice)
{
    sim->devices = {{{0x01, 0x02, 0x03, 0x04}, "TESSARO-ORV (64K)"}};
    sim->dataAreaBits = 0x05 | 0x08 | 0x40 | 0x80;
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(bootCode, 0xE6);
    EXPECT_EQ(link.modeEntry, (std::vector<u16>{0x4008, 0x4003, 0x4005, 0x4007, 0x2820, 0x0008, 0x3940}));
    EXPECT_EQ(link.baudrates.at(0), 9600u);
    EXPECT_EQ(device.protocolCode, 3u);
    EXPECT_EQ(device.deviceCode, (Bytes{1, 2, 3, 4}));
    // The name is cut at the opening bracket, and the space in front of the bracket stays.
    EXPECT_EQ(device.productName, "TESSARO-ORV ");
    EXPECT_EQ(device.deviceCodeText, "01 02 03 04");
    EXPECT_EQ(device.clockMode, 0);
    EXPECT_FALSE(device.supportESW);
    EXPECT_TRUE(device.supportFAW);
    EXPECT_TRUE(device.supportAWPR);
    EXPECT_TRUE(device.supportBANKSWP);
    ASSERT_EQ(device.cpuRatios.size(), 1u);
    EXPECT_EQ(device.cpuRatios[0].first, 4);
    ASSERT_EQ(device.sciRatios.size(), 2u);
    EXPECT_EQ(device.sciRatios[0].second, 2);  // 0xFE divides by 2
    EXPECT_EQ(device.cpuFrequency.minimum, 8000000u);
    EXPECT_EQ(device.cpuFrequency.maximum, 20000000u);
    // The oscillator range is the CPU range divided by the CPU ratio, here the single ratio 4: 8
    // MHz / 4 = 2 MHz and 20 MHz / 4 = 5 MHz.
    EXPECT_EQ(device.oscFrequency.minimum, 2000000u);
    EXPECT_EQ(device.oscFrequency.maximum, 5000000u);
    EXPECT_EQ(device.supportedClocks, (std::vector<s32>{2, 3}));

    // Equal-sized runs of blocks form the areas.
    const auto& areas = device.memory.GetAreas();
    // A wrong count has to end the test here, because the loop below uses the position in areas as
    // an index into expected.
    ASSERT_EQ(areas.size(), 5u);
    // A new area begins where the block size changes, even if type and attribute stay the same.
    // The first area is four blocks of 0x2000, and the block of 0x8000 that follows directly
    // becomes an area of its own.
    struct Expected {
        u32 type, start, size, erase, write, attribute;
    } expected[] = {{1, 0, 0x8000, 0x2000, 128, 6},     {1, 0x8000, 0x8000, 0x8000, 128, 6},
                    {1, 0x10000, 0x30000, 0x30000, 128, 6}, {1, 0x40000, 0x40000, 0x40000, 128, 6},
                    {0x10, 0x100000, 0x8000, 0x2000, 4, 2}};
    for (size_t i = 0; i < areas.size(); ++i) {
        EXPECT_EQ(areas[i].type, expected[i].type) << i;
        EXPECT_EQ(areas[i].start, expected[i].start) << i;
        EXPECT_EQ(areas[i].size, expected[i].size) << i;
        EXPECT_EQ(areas[i].eraseUnit, expected[i].erase) << i;
        EXPECT_EQ(areas[i].writeUnit, expected[i].write) << i;
        EXPECT_EQ(areas[i].attribute, expected[i].attribute) << i;
        EXPECT_EQ(areas[i].readUnit, 1u);
        EXPECT_EQ(areas[i].checksumUnit, 0u);
    }
    ASSERT_EQ(device.memory.GetBlocks().size(), sim->blocks.size());
    // The areas above hold 4 + 1 + 1 + 1 + 4 = 11 blocks, so index 10 is the last one. Numbering
    // runs on from the code blocks into the data blocks.
    EXPECT_EQ(device.memory.GetBlocks()[10].number, 10u);
}

TEST_F(ConnectGenericTest, AConnectStartsFromFreshConnectionFields)
{
    // These values stand for an earlier connection. The clocks and the boundary must return to
    // zero, while the authentication level ends at 2 with boot code 0xC6 instead of keeping the
    // old 4.
    device.trustZone.boundary = {1, 2, 3, 4, 5};
    device.authenticationLevel = 4;
    device.systemClock = device.peripheralClock = 20000000;
    sim->bootCode = 0xC6;
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(device.trustZone.boundary, (std::array<u16, 5>{}));
    EXPECT_EQ(device.authenticationLevel, 2);
    EXPECT_EQ(device.systemClock, 0u);
    EXPECT_EQ(device.peripheralClock, 0u);
}

TEST_F(ConnectGenericTest, BootCodesDecideHowFarTheTaskGoes)
{
    // Three outcomes are told apart: codes that end the task with success, codes refused with
    // 0xE3000106 and a code refused with 0xE300010D. Both refusals put the code into the message
    // as two hex digits.
    struct Case {
        u8 code;
        u32 result;
        const char* detail;
    } cases[] = {{0xC5, 0, ""}, {0xC9, 0, ""}, {0x41, 0xE3000106, "BootCode: 41"},
                 {0xAA, 0xE3000106, "BootCode: AA"}, {0x12, 0xE300010D, "BootCode: 12"}};
    for (const Case& c : cases) {
        ResetSim();
        sim->bootCode = c.code;
        // The cast makes a failure print the code as a number; a u8 would be streamed as a
        // character.
        EXPECT_EQ(Connect(), c.result) << int(c.code);
        EXPECT_EQ(GetResultInternalMessage(), c.detail);
        EXPECT_EQ(bootCode, c.code);
        EXPECT_EQ(sim->commands.back(), Bytes{0x55}) << "nothing follows the boot code";
    }
}

TEST_F(ConnectGenericTest, ModeEntryPatterns)
{
    // Each row gives the arguments, the number of words returned, and the words at index 2 and at
    // count - 1. A count of 0 means that the combination has no pattern.
    struct Case {
        u32 deviceType, interfaceType, mode, count;
        u16 third, last;
    } cases[] = {
        {9, 1, 2, 4, 0x0008, 0x3940},   {1, 5, 1, 9, 0x4007, 0x3980},   {1, 5, 0x11, 9, 0x0007, 0x3980},
        {1, 2, 1, 7, 0x4005, 0x3940},   {1, 2, 0x11, 7, 0x4005, 0x3940}, {1, 3, 0x10, 6, 0x4004, 0x3940},
        {2, 1, 1, 34, 0x0003, 0x2E40},  {2, 2, 0x20, 6, 0x4004, 0x2E40}, {2, 3, 1, 18, 0x0003, 0x3940},
        {2, 2, 0x21, 18, 0x4004, 0x3940}, {2, 3, 0x21, 7, 0x4004, 0x3940}, {2, 2, 0x22, 18, 0x4004, 0x3940},
        {2, 3, 0x22, 27, 0x4004, 0x3940}, {5, 1, 1, 5, 0x2820, 0x3940},  {6, 1, 1, 5, 0x2820, 0x3940},
        {7, 1, 1, 5, 0x2820, 0x3940},   {21, 2, 1, 17, 0x2820, 0x3940}, {21, 3, 1, 6, 0x2820, 0x3940},
        {1, 2, 0x20, 0, 0, 0},          {2, 5, 1, 0, 0, 0},             {21, 1, 1, 0, 0, 0},
        {3, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        u16 words[Task_Connect_Generic::MAX_PATTERN_WORDS] = {};
        const u32 count = Task_Connect_Generic::_GetModeEntryPattern(c.deviceType, c.interfaceType, c.mode, words);
        // The count is used as an index below, so a wrong one must not get past this line.
        ASSERT_EQ(count, c.count) << c.deviceType << "/" << c.interfaceType << "/" << c.mode;
        // Without a pattern there is no last word to look at: count - 1 would wrap around, as
        // count is unsigned.
        if (count == 0) continue;
        EXPECT_EQ(words[0], 0x4008);
        EXPECT_EQ(words[2], c.third) << c.deviceType << "/" << c.interfaceType << "/" << c.mode;
        EXPECT_EQ(words[count - 1], c.last) << c.deviceType << "/" << c.interfaceType << "/" << c.mode;
    }
    // The pulse train of the ZANT entry over interface type 1.
    u16 words[Task_Connect_Generic::MAX_PATTERN_WORDS] = {};
    Task_Connect_Generic::_GetModeEntryPattern(2, 1, 1, words);
    // Leaves out the first six words and compares the next eight, in which 0x4003 and 0x0003
    // alternate, each followed by 0x1850.
    EXPECT_EQ((std::vector<u16>(words + 6, words + 14)),
              (std::vector<u16>{0x4003, 0x1850, 0x0003, 0x1850, 0x4003, 0x1850, 0x0003, 0x1850}));
    // No pattern ends the connect before the link is touched.
    EXPECT_EQ(Connect(0x20), 0xE2000001u);
    EXPECT_TRUE(sim->commands.empty());
}

TEST_F(ConnectGenericTest, EndianPairsAndDeviceNames)
{
    // The two codes differ in their third byte alone, 0x30 against 0x42, which is what lets the
    // task treat them as one device in two byte orders.
    sim->devices = {{{0x11, 0x22, 0x30, 0x44}, "ORV-L(little)"}, {{0x11, 0x22, 0x42, 0x44}, "ORV-B (big)"}};
    ASSERT_EQ(Connect(1, 0x4), 0u) << GetResultInternalMessage();
    EXPECT_EQ(device.deviceCode, (Bytes{0x11, 0x22, 0x42, 0x44}));
    EXPECT_TRUE(device.supportESW);
    EXPECT_EQ(device.productName, "ORV-B ");
    // Finds the device selection by its command byte 0x10. The four code bytes start at offset 2,
    // and they must be those of the big-endian entry, not of the first one listed.
    const auto select = std::find_if(sim->commands.begin(), sim->commands.end(), [](const Bytes& c) { return c[0] == 0x10; });
    ASSERT_NE(select, sim->commands.end());
    EXPECT_EQ(Bytes(select->begin() + 2, select->begin() + 6), (Bytes{0x11, 0x22, 0x42, 0x44}));

    device.Initialize();
    EXPECT_EQ(Connect(1, 0), 0xE2000003u) << "the pair needs an endian choice";
    // Now the first byte differs as well, so even a valid endian choice cannot pick between the
    // two devices.
    sim->devices[1].code[0] = 0x12;
    device.Initialize();
    EXPECT_EQ(Connect(1, 0x2), 0xE3000106u) << "codes that differ elsewhere are no pair";
}

TEST_F(ConnectGenericTest, LoadedParametersAreComparedUnlessAuthoritative)
{
    device.SetLoadComplete();
    // The simulated device does not report this code. Flag 0 therefore ends in a mismatch, while
    // flag 0x10 accepts the device and leaves the loaded code as it was.
    device.deviceCode = {9, 9, 9, 9};
    EXPECT_EQ(Connect(1, 0), 0xE3000107u);
    EXPECT_EQ(Connect(1, 0x10), 0u) << "the device's own code is selected";
    EXPECT_EQ(device.deviceCode, (Bytes{9, 9, 9, 9}));
    EXPECT_TRUE(device.memory.GetAreas().empty()) << "the rest comes from the parameter file";

    DeviceInfo fresh;
    // A missing mode entry pattern gives 0xE2000001 too. Device type 1 has a pattern for mode 1,
    // so the result below comes from the parameters not being loaded.
    fresh.deviceType = 1;
    FlashSession session{&events, &link, &fresh, &settings};
    Task_Connect_Generic task(1, 0x10, 0, &bootCode);
    EXPECT_EQ(task.Run(session), 0xE2000001u) << "authoritative parameters must be loaded";
}

TEST_F(ConnectGenericTest, ClockDerivations)
{
    Ratio r;
    // A ratio byte is read as signed: a positive value multiplies, giving 4/1 for 0x04, and a
    // negative one divides, giving 1/2 for 0xFE, which is -2.
    EXPECT_TRUE(Task_Connect_Generic::_ConvertRatio(0x04, r));
    EXPECT_EQ(r.first, 4);
    EXPECT_EQ(r.second, 1);
    EXPECT_TRUE(Task_Connect_Generic::_ConvertRatio(0xFE, r));
    EXPECT_EQ(r.first, 1);
    EXPECT_EQ(r.second, 2);

    sim->ratios = {{0x04, 0x08}};
    // Frequencies come in units of 10 kHz, so this is 8 MHz to 100 MHz. The lower bound is divided
    // by the largest ratio, 8 MHz / 8 = 1 MHz, and the upper by the smallest, 100 MHz / 4 = 25
    // MHz.
    sim->frequencies = {{800, 10000}};
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(device.oscFrequency.minimum, 1000000u);
    EXPECT_EQ(device.oscFrequency.maximum, 25000000u);

    // Ratios above 15 still give the true smallest ratio.
    sim->ratios = {{0x10, 0x20}};
    // With ratios 16 and 32 the upper bound is 64 MHz / 16 = 4 MHz. A search for the smallest
    // ratio that started from 15 would miss 16 and give a different bound.
    sim->frequencies = {{1600, 6400}};
    device.Initialize();
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(device.oscFrequency.maximum, 4000000u);
}

TEST_F(ConnectGenericTest, RefusesAnswersItCannotUse)
{
    struct Case {
        const char* what;
        // Changes one answer of a newly reset simulator, so each refusal can be put down to that
        // answer alone.
        std::function<void(sim::GenericBootSim&)> change;
    } cases[] = {
        {"ratio 0x80", [](sim::GenericBootSim& s) { s.ratios = {{0x04, 0x80}}; }},
        {"ratio 0", [](sim::GenericBootSim& s) { s.ratios = {{0x00}}; }},
        {"three ratio lists", [](sim::GenericBootSim& s) { s.ratios = {{1}, {2}, {3}}; }},
        {"two clock modes", [](sim::GenericBootSim& s) { s.clockModes = {0, 1}; }},
        {"unknown clock type", [](sim::GenericBootSim& s) { s.clockTypes = {0x01, 0x05}; }},
        {"data write size 0", [](sim::GenericBootSim& s) { s.dataProgSize = 0; }},
        {"code write size 0", [](sim::GenericBootSim& s) { s.writeSize = 0; }},
        {"block outside every area", [](sim::GenericBootSim& s) { s.blocks.push_back({0x200000, 0x200FFF}); }},
        {"block in the user boot area",
         [](sim::GenericBootSim& s) {
             // The block lies exactly inside a reported area, yet it is refused, since a user boot
             // area does not count as a home for listed blocks.
             s.userBootAreas = {{0x300000, 0x301FFF}};
             s.blocks.push_back({0x300000, 0x301FFF});
         }},
        {"an OSC bound beyond 32 bits",
         [](sim::GenericBootSim& s) {
             s.ratios = {{0x81, 0x04}};  // 1/127 and 4
             // 655.35 MHz divided by 1/127 is about 83.2 GHz, far above the 4294967295 Hz that a
             // u32 can hold.
             s.frequencies = {{800, 65535}};
         }},
        {"block ending before it starts", [](sim::GenericBootSim& s) { s.blocks[0] = {0x2000, 0x1FFF}; }},
        {"two user boot areas", [](sim::GenericBootSim& s) { s.userBootAreas = {{0x1000, 0x1FFF}, {0x3000, 0x3FFF}}; }},
        {"blocks in the extended form without extended addressing",
         [](sim::GenericBootSim& s) { s.extendedBlocks = true; s.answers[0x10] = {0x06}; }},
    };
    for (const Case& c : cases) {
        // Some changes append to the block list, so without the reset they would pile up and a
        // later case could fail for an earlier reason.
        ResetSim();
        c.change(*sim);
        device.Initialize();
        EXPECT_EQ(Connect(), 0xE3000106u) << c.what;
    }
}

TEST_F(ConnectGenericTest, AreasFromTheDeviceGeometry)
{
    // 8K, 8K, 8K, 64K, 64K in the short form; the last two blocks lie in a second user area.
    sim->userAreas = {{0x0000, 0x5FFF}, {0x6000, 0x25FFF}};
    // Blocks 0 to 2 fill the first user area, 3 * 0x2000 = 0x6000 bytes, and blocks 3 and 4 fill
    // the second, 2 * 0x10000 = 0x20000 bytes.
    sim->blocks = {{0x0000, 0x1FFF}, {0x2000, 0x3FFF}, {0x4000, 0x5FFF}, {0x6000, 0x15FFF}, {0x16000, 0x25FFF}};
    sim->dataAreaBits = 0x10;  // no data area, code without lock bits
    sim->userBootAreas = {{0x30000, 0x31FFF}};
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    const auto& areas = device.memory.GetAreas();
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].type, 1u);
    EXPECT_EQ(areas[0].size, 0x6000u);
    EXPECT_EQ(areas[0].eraseUnit, 0x2000u);
    EXPECT_EQ(areas[0].attribute, 2u);
    EXPECT_EQ(areas[1].type, 1u);
    EXPECT_EQ(areas[1].start, 0x6000u);
    EXPECT_EQ(areas[1].size, 0x20000u);
    EXPECT_EQ(areas[1].eraseUnit, 0x10000u);
    EXPECT_EQ(areas[2].type, 0x100u);
    EXPECT_EQ(areas[2].eraseUnit, 0x2000u);
    const auto& blocks = device.memory.GetBlocks();
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[4].number, 4u);
    // The user boot area gets a block record of its own after the five listed blocks. Its number
    // is 0x80 and does not continue their count.
    EXPECT_EQ(blocks[5].number, 0x80u);

    // The extended form: one area per entry, no block records.
    sim->extendedBlocks = true;
    device.Initialize();
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_TRUE(device.extendedBlockAddressing);
    EXPECT_TRUE(device.memory.GetBlocks().empty());
    // The simulator still has its user boot area set, but in this form it adds no third area.
    ASSERT_EQ(device.memory.GetAreas().size(), 2u);
    EXPECT_EQ(device.memory.GetAreas()[1].size, 0x20000u);
}

TEST_F(ConnectGenericTest, SilentDeviceAfterModeEntry)
{
    link.interfaceType = 3;
    // The device stays quiet on the 0x55 that asks for the boot code. The result is a plain
    // time-out code without any detail text.
    sim->silent = {0x55};
    EXPECT_EQ(Connect(), 0xE3000105u);
    EXPECT_EQ(GetResultInternalMessage(), "");
    EXPECT_EQ(link.baudrates.at(0), 10000u);

    // Over interface type 2 the synchronisation is the device's first answer.
    link.interfaceType = 2;
    link.SetDevice(nullptr);
    EXPECT_EQ(Connect(), 0xE3000105u);
}

TEST_F(ConnectGenericTest, EmulatorThatKeepsTheResetGives0xE4000002)
{
    class HeldReset : public ModeEntryLink {
    public:
        using ModeEntryLink::ModeEntryLink;
        // Reports success with an all-zero status, so the task sees a reset that was not let go
        // although the query itself worked.
        u32 GetTargetStatus(tag_QVL_TargetStatus* status) const override
        {
            *status = {};
            return SetResult(0);
        }
    } held{[this](const Bytes& chunk) { return sim->Feed(chunk); }};
    held.tool = 11;
    FlashSession session{&events, &held, &device, &settings};
    Task_Connect_Generic task(1, 0, 0, &bootCode);
    EXPECT_EQ(task.Run(session), 0xE4000002u);
    EXPECT_TRUE(sim->commands.empty());
}

TEST_F(ConnectGenericTest, ADeviceWithoutTheClockTypeInquiryStillConnects)
{
    // An inquiry the device does not know is tolerated, unlike a clock type value that the task
    // does not know, which is refused above.
    sim->unknown = {0x2D};
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    // The stored result has to be clear as well, so that the refused inquiry leaves no error
    // behind a successful connect.
    EXPECT_EQ(GetResult(), 0u);
    EXPECT_TRUE(device.supportedClocks.empty());
    EXPECT_FALSE(device.memory.GetAreas().empty()) << "the area inquiries still ran";
}

}  // namespace
