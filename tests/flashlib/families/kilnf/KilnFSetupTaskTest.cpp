/*
 * Runs the tasks that prepare a connection, baud rate and clock set-up, and checks what they store
 * in DeviceInfo: product name, memory areas, frequencies and the state of the ID check. The
 * simulator supplies the raw material as a signature, single area records or clock values, and the
 * tests trace the arithmetic from there to the stored areas. Many tests run a task several times
 * on the same device and recorder, so state and recorded events carry over from one run to the
 * next unless a test resets them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "families/kilnf/Task_SetupBaudrate_KilnF.h"
#include "families/kilnf/Task_SetupBaudrate_KilnF2.h"
#include "families/kilnf/Task_SetupClock_KilnF.h"
#include "sim/KilnFSim.h"

namespace {

using Bytes = std::vector<u8>;

// The record decides how a signature is laid out and where its areas lie. Tests put the same
// record into the device description and the simulator so that both ends agree.
const Bytes ORV_RECORD = {0x25, 0x00, 0x01, 0x00, 0x00, 0x22, 0x00, 0x00};
const Bytes KPX_RECORD = {0x11, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};

// Builds one area answer of 17 bytes: the kind, then start, end, erase unit and write unit as
// big-endian words. The end address is inclusive.
Bytes AreaRecord(u8 kind, u32 start, u32 end, u32 erase, u32 write)
{
    Bytes out = {kind};
    for (u32 v : {start, end, erase, write}) sim::PutBigEndian(out, v);
    return out;
}

// The device starts without memory areas, because building them is the work of the tasks under
// test.
class KilnFSetupTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last result is kept outside the fixture, so a value left by another test must be
        // cleared here.
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 1;
        device.deviceCode = ORV_RECORD;
        device.cpuFrequency = {1000000, 32000000};
        sim.typeCode = ORV_RECORD;
        // One code flash entry of 64 blocks of 0x8000 bytes, which makes 0x200000 bytes.
        sim.signature = sim::KilnFSignature("R7F-ORV-TEST", {{0x8000, 64}}, false);
        link.timeout = 2000;
    }

    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    // Collects warnings since the fixture was built, not since the last run, because nothing here
    // clears the recorder.
    std::vector<u32> Warnings() const
    {
        std::vector<u32> codes;
        for (const auto& i : recorder.OfKind(EVENT_INFO_WARNING)) codes.push_back(i.b);
        return codes;
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    sim::KilnFSim sim;
    FakeLink link{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
};

// ORV code flash ends at the top of the address space, so its start follows from its size:
// 0x100000000 - 64 * 0x8000 = 0xFFE00000. The configuration area is added although the signature
// has no entry for it.
TEST_F(KilnFSetupTaskTest, BaudRateSetupBuildsTheAreasOfAnOrvSignature)
{
    Task_SetupBaudrate_KilnF task(115200);
    ASSERT_EQ(task.Run(Session()), 0u);
    EXPECT_EQ(sim.baudrates, (std::vector<u32>{115200}));
    EXPECT_EQ(link.baudrates, (std::vector<u32>{115200}));
    EXPECT_FALSE(device.idAuthenticationRequired);
    EXPECT_EQ(device.productName, "R7F-ORV-TEST");

    const auto& areas = device.memory.GetAreas();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].type, AREA_CODE_FLASH_1);
    EXPECT_EQ(areas[0].start, 0xFFE00000u);
    // Added in 64 bits, because the end of this area, 0x100000000, would wrap to 0 in 32.
    EXPECT_EQ(u64{areas[0].start} + areas[0].size, u64{1} << 32);
    EXPECT_EQ(areas[0].eraseUnit, 0x8000u);
    EXPECT_EQ(areas[0].writeUnit, 4u);
    EXPECT_EQ(areas[0].attribute, 4u + 2u);
    EXPECT_EQ(areas[0].checksumUnit, 1024u);
    EXPECT_EQ(areas[1].type, AREA_CONFIG);
    EXPECT_EQ(areas[1].start, 0x00120040u);
    EXPECT_EQ(areas[1].size, 64u);
    EXPECT_EQ(areas[1].checksumUnit, 0u);

    const auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    const auto ends = recorder.OfKind(EVENT_INFO_END);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].a, EVENT_OP_SETUP);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(link.timeout, 2000u);
}

TEST_F(KilnFSetupTaskTest, SignatureGeometryOfOtherDevices)
{
    // A KPX device: long signature, upward code flash, the reserved data-flash blocks.
    device.deviceCode = KPX_RECORD;
    sim.typeCode = KPX_RECORD;
    // The position of an entry gives its area: code flash first, user boot fifth, data flash
    // sixth. The empty entries between them add no area.
    sim.signature = sim::KilnFSignature("KPX", {{0x400, 16}, {0, 0}, {0, 0}, {0, 0}, {0x400, 2}, {0x100, 32}}, true);
    ASSERT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0u);
    const auto& areas = device.memory.GetAreas();
    ASSERT_EQ(areas.size(), 4u);
    EXPECT_EQ(areas[0].start, 0u);
    EXPECT_EQ(areas[1].type, AREA_DATA_FLASH_1);
    EXPECT_EQ(areas[1].start, 0xFF200000u);
    // The 32 data flash blocks are split. The first 11 take 0xB00 bytes and get write unit 0; the
    // other 21 begin at 0xFF200B00.
    EXPECT_EQ(areas[1].size, 0x100u * 11);
    EXPECT_EQ(areas[1].writeUnit, 0u);
    EXPECT_EQ(areas[2].start, 0xFF200000u + 0x100u * 11);
    EXPECT_EQ(areas[2].size, 0x100u * (32 - 11));
    EXPECT_EQ(areas[3].type, AREA_USER_BOOT_1);
    EXPECT_EQ(areas[3].start, 0x01000000u);

    // Geometry that cannot fit the address space is refused, not wrapped.
    device.deviceCode = ORV_RECORD;
    sim.typeCode = ORV_RECORD;
    // The first entry needs 4 * 0x80000000 bytes, more than 32 bits can address, and the second
    // has no blocks at all. In the last, a valid code flash is followed by an entry of 4 GiB, so a
    // good first entry must not end the checking.
    for (const auto& entries : std::vector<std::vector<std::pair<u32, u16>>>{
             {{0x80000000, 4}}, {{0, 0}}, {{0x8000, 64}, {0x80000000, 2}}}) {
        sim.signature = sim::KilnFSignature("BAD", entries, false);
        EXPECT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), qvlerr::DEVICE_NOT_SUPPORTED);
    }
}

TEST_F(KilnFSetupTaskTest, AParameterFileMustMatchTheDevice)
{
    ASSERT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0u);
    // From here on the stored name and areas count as loaded from a file: a run compares the
    // device with them instead of replacing them.
    device.SetLoadComplete();
    ASSERT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0u);

    // Same name but half the blocks. The next signature has the right blocks and another name, so
    // each part must be able to fail alone.
    sim.signature = sim::KilnFSignature("R7F-ORV-TEST", {{0x8000, 32}}, false);
    EXPECT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), qvlerr::DEVICE_MISMATCH);
    sim.signature = sim::KilnFSignature("OTHER", {{0x8000, 64}}, false);
    EXPECT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), qvlerr::DEVICE_MISMATCH);
    // Without the device check no signature is read.
    settings.config[CONFIG_DEVICE_CHECK_OFF] = 1;
    EXPECT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0u);
}

// Follows the ID exchange through acceptance, repeated refusal and a caller who gives up. The
// timeout is raised to 90000 for the exchange and must be back at 2000 on every one of these ways
// out.
TEST_F(KilnFSetupTaskTest, IdAuthentication)
{
    // Turns the simulator's ID check on; without it the device takes no ID, as the baud rate test
    // shows.
    sim.idAuth = 0x00;
    const Bytes good(16, 0x11);
    const Bytes wrong(16, 0x22);

    // The stored ID serves the first try.
    device.SetConnectInfo(1, 16, good.data());
    ASSERT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0u);
    EXPECT_TRUE(device.idAuthenticationRequired);
    // The accepted ID is kept, so later tasks can use it without asking the device.
    EXPECT_EQ(device.knownIdCode, good);
    EXPECT_EQ(sim.idTries, 1u);
    EXPECT_TRUE(recorder.queries.empty());
    EXPECT_EQ(link.timeouts, (std::vector<u32>{90000, 2000}));

    // A wrong stored ID is followed by the caller's answers, up to ten tries.
    device.SetConnectInfo(1, 16, wrong.data());
    recorder.queryAnswer = wrong;
    sim.idTries = 0;
    EXPECT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0xE1000007u);
    EXPECT_EQ(sim.idTries, 10u);
    // Ten tries are the stored ID and nine answers from the caller. Each of the first nine
    // refusals raises a warning and a query; the tenth ends the task with the error.
    EXPECT_EQ(recorder.queries.size(), 9u);
    EXPECT_EQ(Warnings(), std::vector<u32>(9, EVENT_WARNING_ID_REJECTED));
    EXPECT_EQ(link.timeout, 2000u);

    // A caller who declines ends the set-up.
    recorder.queryReply = 1;
    sim.idTries = 0;
    EXPECT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), qvlerr::CANCELED);
    EXPECT_EQ(sim.idTries, 1u);
    EXPECT_EQ(link.timeout, 2000u);
}

// With nobody to ask for another ID, repeating the refused one could only use up tries. The task
// fails after the first and raises no warning, since no further try follows.
TEST_F(KilnFSetupTaskTest, RefusedIdIsNotRepeatedWithoutAQueryCallback)
{
    events.SetCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
    sim.idAuth = 0x00;
    const Bytes wrong(16, 0x22);
    device.SetConnectInfo(1, 16, wrong.data());
    EXPECT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0xE1000007u);
    EXPECT_EQ(sim.idTries, 1u);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(KilnFSetupTaskTest, VersionTrustedMemoryAndIcuMode)
{
    device.deviceCode = {0x25, 0x00, 0x00, 0x00, 0x00, 0x22, 0x41, 0x00};  // trusted memory, ICU check
    // The last eight bytes are two big-endian words, 0x00004000 and 0x00007FFF, which become the
    // start and end of the special area.
    sim.tmData = {0x00, 1, 2, 3, 4, 0, 0, 0x40, 0, 0, 0, 0x7F, 0xFF};
    sim.icuAccepts = 0x00;
    settings.config[CONFIG_VALUE] = 1;
    ASSERT_EQ(Task_SetupBaudrate_KilnF(9600).Run(Session()), 0u);
    EXPECT_EQ(device.versionText, "V1.23");
    ASSERT_EQ(device.specialAreas.size(), 1u);
    EXPECT_TRUE(device.specialAreas[0].enabled);
    EXPECT_EQ(device.specialAreas[0].start, 0x4000u);
    EXPECT_EQ(device.specialAreas[0].end, 0x7FFFu);
    EXPECT_TRUE(device.icuMode);
}

// Six records become five memory areas and one special area. The first two code flash records
// adjoin at 0xFFF00000 and share a type, while the third lies apart and becomes code flash 2. The
// special area stays out of the memory map but still counts in kilnF2AreaCount.
TEST_F(KilnFSetupTaskTest, KilnF2AreasComeOneByOne)
{
    device.deviceCode = {0x30, 0, 0, 0, 0, 0, 0, 0};
    sim.areaRecords = {
        AreaRecord(0x00, 0xFFF00000, 0xFFFFFFFF, 0x8000, 0x100), AreaRecord(0x00, 0xFFE00000, 0xFFEFFFFF, 0x8000, 0x100),
        AreaRecord(0x00, 0xFF000000, 0xFF0FFFFF, 0x8000, 0x100), AreaRecord(0x41, 0xFFF80000, 0xFFF8FFFF, 0, 0),
        AreaRecord(0x20, 0x00100000, 0x00107FFF, 0x100, 4),      AreaRecord(0x30, 0x00120040, 0x0012007F, 0x40, 0x40),
    };
    ASSERT_EQ(Task_SetupBaudrate_KilnF2(9600).Run(Session()), 0u);
    EXPECT_EQ(device.productName, "ORV Group");
    EXPECT_EQ(device.kilnF2AreaCount, 6u);
    const auto& areas = device.memory.GetAreas();
    ASSERT_EQ(areas.size(), 5u);
    EXPECT_EQ(areas[0].type, AREA_CODE_FLASH_1);
    EXPECT_EQ(areas[1].type, AREA_CODE_FLASH_1);
    EXPECT_EQ(areas[2].type, AREA_CODE_FLASH_2);
    EXPECT_EQ(areas[2].attribute, 2u);
    EXPECT_EQ(areas[3].type, AREA_DATA_FLASH_1);
    EXPECT_EQ(areas[4].type, AREA_CONFIG);
    // The record gave 0x40 for the configuration area, but the stored unit is 0, so that block
    // erasing has no unit to work with there.
    EXPECT_EQ(areas[4].eraseUnit, 0u);
    EXPECT_EQ(areas[4].checksumUnit, 0u);
    ASSERT_EQ(device.specialAreas.size(), 1u);
    EXPECT_TRUE(device.specialAreas[0].enabled);
    EXPECT_EQ(sim.baudrates, (std::vector<u32>{9600}));

    // Each entry breaks one rule and must be refused as a whole. The unit cases sit right at the
    // limit: the write unit 0x80000000 is one more than its area's 0x7FFFFFFF bytes, and the erase
    // unit 0x101 is one more than 0x100.
    const struct {
        const char* name;
        std::vector<Bytes> records;
    } refused[] = {
        {"no areas", {}},
        {"unknown kind", {AreaRecord(0x50, 0, 0xFF, 0, 0)}},
        {"nine special areas", std::vector<Bytes>(9, AreaRecord(0x40, 0, 0xFF, 0, 0))},
        {"end below start", {AreaRecord(0x00, 0x100, 0xFF, 0, 0)}},
        // No unit may reach beyond its area.
        {"write unit above its area", {AreaRecord(0x00, 0, 0x7FFFFFFE, 0x100, 0x80000000)}},
        {"erase unit above its area", {AreaRecord(0x20, 0x00100000, 0x001000FF, 0x101, 4)}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        sim.areaRecords = c.records;
        EXPECT_EQ(Task_SetupBaudrate_KilnF2(9600).Run(Session()), qvlerr::DEVICE_NOT_SUPPORTED);
    }
}

// The passwords stored as connect data 2 and 3 go out with the clock command. The test then checks
// the clocks kept from the answer and the waiting time derived from the system clock.
TEST_F(KilnFSetupTaskTest, ClockSetupWithPasswords)
{
    device.deviceCode = KPX_RECORD;
    link.interfaceType = 1;
    sim.peripheralClock = 16000000;
    const Bytes first(32, 0xA1);
    const Bytes second(32, 0x99);
    device.SetConnectInfo(2, 32, first.data());
    device.SetConnectInfo(3, 32, second.data());
    ASSERT_EQ(Task_SetupClock_KilnF(8000000, 32000000).Run(Session()), 0u);
    // A refused second password is a warning, not a failure.
    EXPECT_EQ(Warnings(), (std::vector<u32>{EVENT_WARNING_SECOND_PASSWORD_REJECTED}));
    EXPECT_EQ(device.systemClock, 32000000u);
    EXPECT_EQ(device.peripheralClock, 16000000u);
    EXPECT_EQ(link.frameWait, 12u);  // 383 / 32 MHz, rounded
    EXPECT_EQ(device.sciFrequency.minimum, 0u);
    // The upper limit is the 16 MHz peripheral clock, not the 32 MHz system clock.
    EXPECT_EQ(device.sciFrequency.maximum, 16000000u);
    const Bytes& sent = sim.received.at(0).payload;
    // The password starts at offset 1, behind a leading byte.
    EXPECT_EQ(Bytes(sent.begin() + 1, sent.begin() + 33), first);

    // A caller who declines a missing password ends the task.
    device.GetConnectData(2)->clear();
    recorder.queryReply = 1;
    EXPECT_EQ(Task_SetupClock_KilnF(8000000, 32000000).Run(Session()), qvlerr::CANCELED);
    EXPECT_EQ(recorder.queries.at(0).kind, 0u);
    EXPECT_EQ(recorder.queries.at(0).a, 2u);
}

// Equal clocks are accepted even when both are zero, but one zero beside a nonzero clock is an
// answer the task cannot use. Both orders are tried, because a check on just one of the two values
// would let the other through.
TEST_F(KilnFSetupTaskTest, ClockSetupTakesEqualClocksAndRefusesASingleZero)
{
    sim.peripheralClock = 0;
    device.deviceCode = ORV_RECORD;
    ASSERT_EQ(Task_SetupClock_KilnF(8000000, 24000000).Run(Session()), 0u);
    EXPECT_EQ(device.sciFrequency.maximum, 24000000u);

    const struct {
        u32 system, peripheral, result;
    } cases[] = {
        {0, 0, 0},  // equal: nothing to divide, the line's wait as for 1 MHz
        {0, 1500000, qvlerr::UNRECOGNIZED_RESPONSE},
        {1500000, 0, qvlerr::UNRECOGNIZED_RESPONSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.system << " " << c.peripheral);
        Bytes answer;
        sim::PutBigEndian(answer, c.system);
        sim::PutBigEndian(answer, c.peripheral);
        // Replaces the simulator with fixed answers: a frame that starts with 0x01 gets an empty
        // one, and a frame with another first byte gets the two clocks.
        FakeLink clocks([&answer](const Bytes& frame) { return sim::KindAAnswer(0x32, frame[0] == 0x01 ? Bytes{} : answer); });
        clocks.interfaceType = 1;
        // A marker value, so that the 0 expected below must have been written by the task.
        device.sciFrequency.maximum = 0xDEAD;
        // A session of its own swaps in this link and keeps the fixture's events, device and
        // settings.
        FlashSession session{&events, &clocks, &device, &settings};
        EXPECT_EQ(Task_SetupClock_KilnF(8000000, 24000000).Run(session), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(device.sciFrequency.maximum, 0u);
        EXPECT_EQ(clocks.frameWait, 383u);
    }
}

}  // namespace
