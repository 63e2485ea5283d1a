/*
 * Drives the protocol engines through their public calls and compares the results with what the
 * fake device received and what the recorder was told. Tests that touch the device connect first
 * and then clear the recorded frames or reports, so that only the call under test is counted. The
 * table tests at the end need no connection: they change info, settings and link directly, and the
 * engines see this because the session holds pointers to them. Three engine kinds are compared
 * there, as the same question has different answers for each.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "TzFixture.h"
#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "families/trustzone/Prot_TZ.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;

class EngineTest : public TzFixture {
protected:
    EngineTest()
    {
        device.bootCode = 7;  // protocol code 44
        // Code flash is hidden and data flash open at first; the first write test swaps the two
        // values to reach 0x100.
        device.boundary = {0, 128, 8, 0, 0};
    }
    // The operations of the Begin reports since the last call.
    std::vector<u32> Begins()
    {
        std::vector<u32> ops;
        for (const auto& i : recorder.OfKind(EVENT_INFO_BEGIN)) ops.push_back(i.a);
        // Clears reports of every kind, not only the Begin ones, so each call starts a new stretch
        // of recording.
        recorder.information.clear();
        return ops;
    }

    // Built before the constructor body above runs. That is early enough, because the device's
    // values are read only in Connect.
    Prot_LYXTZ engine{Session()};
};

TEST_F(EngineTest, AreaWriteRunsBoundaryFirstAndLifecycleLast)
{
    ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u);
    HexBuffer image;
    const Bytes data(0x10, 0xA5);
    image.SetData(0x100, 0x10, data.data(), 0);
    // Without an open code flash boundary the test would depend on how the device treats hidden
    // data, which the next test covers.
    image.SetOption(113, std::vector<u32>{128, 0, 8, 0, 0});  // code and data flash stay reachable
    image.SetOption(112, u32{device.state});
    // Throws away the reports of Connect.
    Begins();
    device.received.clear();

    ASSERT_EQ(engine.Write(image, AREA_SELECT_ALL, OPT_VERIFY_AFTER_WRITE), 0u) << std::hex << GetResult();
    // Boundary write and verify, then erase, write and verify of the flash, then write and verify
    // of the lifecycle state.
    EXPECT_EQ(Begins(), (std::vector<u32>{EVENT_OP_WRITE, EVENT_OP_VERIFY, EVENT_OP_ERASE, EVENT_OP_WRITE,
                                          EVENT_OP_VERIFY, EVENT_OP_WRITE, EVENT_OP_VERIFY}));
    // The 16 bytes at 0x100 cost one whole erase block of 0x2000 bytes.
    EXPECT_EQ(device.erases, (std::vector<std::pair<u32, u32>>{{0, 0x1FFF}}));
    EXPECT_EQ(device.memory.at(0x100), 0xA5);
    EXPECT_EQ(device.memory.at(0x110), 0xFF);  // padded to the write unit
}

// The write and verify lists are not cut by the boundaries: data that the
// boundary of the first phase hides is still sent, for the device to judge.
TEST_F(EngineTest, DataBehindTheBoundaryOfTheFirstPhaseIsStillWritten)
{
    ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u);
    HexBuffer image;
    const Bytes data(0x10, 0xA5);
    image.SetData(0x100, 0x10, data.data(), 0);
    image.SetOption(113, std::vector<u32>{0, 0, 8, 0, 0});
    ASSERT_EQ(engine.Write(image, AREA_SELECT_ALL, OPT_VERIFY_AFTER_WRITE), 0u) << std::hex << GetResult();
    // Was 128 from the fixture, so the boundary did change before the data was sent.
    EXPECT_EQ(device.boundary[1], 0);
    EXPECT_EQ(device.erases, (std::vector<std::pair<u32, u32>>{{0, 0x1FFF}}));
    EXPECT_EQ(device.memory.at(0x100), 0xA5);
}

TEST_F(EngineTest, RefusalsSendNothing)
{
    ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u);
    // Cleared once, ahead of the loop: a frame sent by one case would also fail the cases after
    // it.
    device.received.clear();
    HexBuffer image;
    u32 sum = 0;
    AddressRange across;
    // Starts in code flash and ends in data flash, and one range call must stay within a single
    // area.
    across.AddTail(0x1F000, 0x08000FFF);
    const struct {
        const char* name;
        std::function<u32()> call;
        u32 code;
    } cases[] = {
        {"range across two areas", [&] { return engine.RangeWriteArray(image, across, 0); }, qvlerr::INVALID_ADDRESS},
        {"checksum of two areas", [&] { return engine.CheckSum(CHECKSUM_KIND_CRC32, AREA_SELECT_ALL, 0, &sum); },
         qvlerr::AREA_TYPE_NOT_SUPPORTED},
        {"checksum kind other than CRC-32", [&] { return engine.RangeCheckSum(1, 0, 0xFF, 0, &sum); },
         qvlerr::INVALID_ARGUMENT},
        {"nothing to write", [&] { return engine.Write(image, AREA_CODE_FLASH_1, 0); },
         qvlerr::NO_DATA_OR_NOT_SUPPORTED},
        {"blank check", [&] { return engine.BlankCheck(AREA_CODE_FLASH_1, 0, &sum); }, qvlerr::NOT_SUPPORTED},
        {"read of no readable area", [&] { return engine.Read(image, AREA_CONFIG, 0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case returns 0: reading an area that cannot be read is no error, but it must
        // not send anything either.
        EXPECT_EQ(c.call(), c.code);
        EXPECT_TRUE(device.received.empty());
    }
}

TEST_F(EngineTest, CheckSumGivesTheDevicesFirstResult)
{
    ASSERT_EQ(engine.Connect(0, 0, 0, nullptr), 0u);
    u32 sum = 0;
    ASSERT_EQ(engine.CheckSum(CHECKSUM_KIND_CRC32, AREA_DATA_FLASH_1, 0, &sum), 0u);
    ASSERT_EQ(info.deviceChecksums.size(), 1u);
    // The caller's sum has to equal the entry kept in info, which also records the range the
    // device worked on.
    EXPECT_EQ(sum, info.deviceChecksums[0].value);
    EXPECT_EQ(info.deviceChecksums[0].firstAddress, 0x08000000u);
    EXPECT_EQ(info.deviceChecksums[0].lastAddress, 0x08001FFFu);
}

TEST_F(EngineTest, DisconnectOfASessionWithoutSetUpSendsNothing)
{
    // Set after engine was built, and still seen by it through the session's pointer.
    settings.config[CONFIG_SKIP_SETUP] = 1;
    Prot_LYXTZ_B b{Session()};
    Prot_ORVPZ p{Session()};
    for (AbstractProt* e : std::vector<AbstractProt*>{&engine, &b, &p}) EXPECT_EQ(e->Disconnect(), 0u);
    EXPECT_TRUE(device.received.empty());
    EXPECT_TRUE(recorder.OfKind(EVENT_INFO_BEGIN).empty());
}

TEST_F(EngineTest, DeviceValuesByKind)
{
    Prot_LYXTZ_B b{Session()};
    Prot_ORVPZ p{Session()};
    info.externalMemory = true;
    // The value that kind 200 gives back in each of the three engines.
    info.authenticationLevel = 3;
    const struct {
        u32 code;
        u32 kind;
        // Expected values for the engines engine, b and p in this order; for kind 3, code 44 gives
        // 0, 0, 0 but code 43 gives 16, 16, 0.
        u32 a, b, pz;
    } cases[] = {
        {44, 3, 0, 0, 0},  {43, 3, 16, 16, 0},  {44, 7, 16, 16, 16}, {46, 8, 0, 0, 32},
        {45, 10, 1, 1, 1}, {43, 13, 0, 0, 1},   {44, 19, 1, 0, 0},   {43, 50, 0, 0, 1},
        {46, 50, 0, 0, 1}, {80, 50, 1, 1, 1},   {40, 50, 1, 1, 1},   {44, 200, 3, 3, 3},
        {44, 902, 44, 44, 44}, {44, 901, 1, 1, 1}, {44, 12, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " kind " << c.kind);
        info.protocolCode = c.code;
        EXPECT_EQ(engine.GetDeviceInfo(c.kind), c.a);
        EXPECT_EQ(b.GetDeviceInfo(c.kind), c.b);
        EXPECT_EQ(p.GetDeviceInfo(c.kind), c.pz);
    }
}

TEST_F(EngineTest, BaudRatesByLinkAndDevice)
{
    Prot_LYXTZ_B b{Session()};
    const struct {
        const char* name;
        AbstractProt* engine;
        // deviceMax cuts the serial list of B at 2000000, while A stays at 115200 although its
        // device allows 6000000.
        u32 tool, interface, code, deviceMax;
        std::vector<u32> list;
        u32 defaultRate;
    } cases[] = {
        {"A on a serial port", &engine, TOOL_SERIAL, INTERFACE_SERIAL, 44, 6000000, {9600, 115200}, 115200},
        {"B on a serial port", &b, TOOL_SERIAL, INTERFACE_SERIAL, 80, 2000000,
         {9600, 115200, 500000, 1000000, 1500000, 2000000}, 115200},
        {"A on SWD, code 45", &engine, TOOL_JLINK, INTERFACE_SWD, 45, 0, {1500000, 3000000, 6000000}, 6000000},
        {"A on SWD, code 44", &engine, TOOL_JLINK, INTERFACE_SWD, 44, 0,
         {1500000, 3000000, 6000000, 12500000, 15000000, 20000000, 25000000}, 12500000},
        {"B on SWD", &b, TOOL_JLINK, INTERFACE_SWD, 80, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.tool = c.tool;
        link.interfaceType = c.interface;
        // Keeps the link from limiting the list, so that device and engine alone decide it.
        link.highestRate = 0xFFFFFFFF;
        info.protocolCode = c.code;
        info.trustZone.maxBaudrate = c.deviceMax;
        tag_QVL_BaudrateInfo record{};
        // Room for one more than the longest expected list, which has seven rates.
        std::vector<u32> rates(8, 0);
        ASSERT_EQ(c.engine->GetBaudrateInfo(&record, rates.data()), 0u);
        // Drops the unused tail; for B on SWD the count is 0 and the list becomes empty.
        rates.resize(record.count);
        EXPECT_EQ(rates, c.list);
        const u32 defaultRate = record.defaultRate;
        EXPECT_EQ(defaultRate, c.defaultRate);
        const u8 settable = record.settable;
        EXPECT_EQ(settable, 1);
    }
}

}  // namespace
