/*
 * Checks what DeviceInfo derives from a device's identity: the protocol, the checksum unit of an
 * area, and the areas and ranges that can be summed. It also covers the connect data kept by kind.
 * SetConnectInfo stores a value, and GetConnectValue reaches it through the session, turning to
 * the query callback when the stored value does not serve. Initialize drops all of this except the
 * device type.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/ApiConstants.h"
#include "api/ConnectDataQuery.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "flashlib/api/AddressTestUtil.h"

namespace {

// The checksum unit given here is the grain to which ranges are widened in
// ChecksumableAreasAndRanges.
tag_QVL_MemoryAreaInfo Area(u32 type, u32 start, u32 size, u32 write, u32 sum)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 0);
    a.start = start;
    a.size = size;
    a.writeUnit = write;
    a.eraseUnit = write;
    a.checksumUnit = sum;
    a.readUnit = 1;
    return a;
}

TEST(DeviceInfoProtocol, DecidedFromDeviceTypeAndCode)
{
    // For type 1 the length of the code decides first: four bytes give 3, eight bytes give 14 or
    // 10 depending on the first byte, and three bytes give 0. Type 2 needs eight bytes and looks
    // at the first two. Types 3, 4 and 5 are settled without a code, and types 0 and 6 give 0.
    struct Case {
        u32 deviceType;
        std::vector<u8> code;
        u32 protocol;
    } cases[] = {
        {1, {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}, 14},
        {1, {0x31, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}, 10},
        {1, {1, 2, 3, 4}, 3},
        {1, {1, 2, 3}, 0},
        {2, {0x11, 0, 0, 0, 0, 0, 0, 0}, 12},
        {2, {0x12, 0x01, 0, 0, 0, 0, 0, 0}, 11},
        {2, {0x11, 0x01, 0, 0, 0, 0, 0, 0}, 12},
        {2, {0x30, 0x01, 0, 0, 0, 0, 0, 0}, 10},  // second technology phase: neither capability
        {2, {0x12, 0x02, 0, 0, 0, 0, 0, 0}, 10},
        {2, {0x11, 0x01, 0, 0}, 0},
        {3, {}, 1},
        {4, {}, 2},
        {5, {}, 20},
        {0, {1, 2, 3, 4}, 0},
        {6, {}, 0},
    };
    for (const auto& c : cases) {
        DeviceInfo d;
        d.deviceType = c.deviceType;
        d.deviceCode = c.code;
        EXPECT_EQ(d._DecideProtocol(), c.protocol) << c.deviceType << " / " << c.code.size();
    }
}

TEST(DeviceInfoChecksum, UnitSizeByProtocolCodeAndAreaType)
{
    // The 0x80 passed in comes back only for protocol codes 1 and 6; the other units do not depend
    // on it. The configuration area gets a unit only with device type 3 and protocol code 40
    // together: type 1 with 40, or type 3 with 14, gives 0.
    struct Case {
        u32 deviceType;
        u32 protocol;
        u32 type;
        u32 unit;
    } cases[] = {
        {3, 40, AREA_CODE_FLASH_1, 0x8000},  {3, 40, AREA_DATA_FLASH_1, 0x400},  {3, 40, AREA_CONFIG, 0x100},
        {3, 40, AREA_PRODUCT_INFO, 0},       {3, 40, AREA_SECURITY, 0x8000},     {3, 40, AREA_BLOCK_PROTECTION, 0x8000},
        {3, 40, AREA_USER_BOOT_1, 0x8000},   {3, 40, AREA_EXTERNAL_FLASH, 0},    {1, 40, AREA_CONFIG, 0},
        {1, 10, AREA_CONFIG_OTP, 0},         {1, 10, AREA_CODE_FLASH_1, 0x400},  {3, 14, AREA_CONFIG, 0},
        {3, 14, AREA_DATA_FLASH_2, 0x400},   {3, 1, AREA_CODE_FLASH_1, 0x80},    {3, 6, AREA_DATA_FLASH_1, 0x80},
        {3, 30, AREA_CODE_FLASH_1, 1},       {3, 2, AREA_CODE_FLASH_1, 0},       {3, 0, AREA_CODE_FLASH_1, 0},
    };
    for (const auto& c : cases) {
        DeviceInfo d;
        d.deviceType = c.deviceType;
        d.protocolCode = c.protocol;
        EXPECT_EQ(d._DecideChecksumUnitSize(c.type, 0x80), c.unit)
            << c.deviceType << " " << c.protocol << " " << std::hex << c.type;
    }
    // Of the kinds tried, only 1 and 8 are refused; the others get true, even 0, so true is no
    // proof of a valid kind.
    for (u32 kind : {1u, 8u}) EXPECT_FALSE(DeviceInfo::SupportsRangeChecksumType(kind)) << kind;
    for (u32 kind : {0u, 2u, 7u, 9u, 32u, 33u}) EXPECT_TRUE(DeviceInfo::SupportsRangeChecksumType(kind)) << kind;
}

TEST(DeviceInfoChecksum, ChecksumableAreasAndRanges)
{
    DeviceInfo d;
    d.deviceType = 1;
    // Added before the code flash, yet the list of areas must come back with the code flash first.
    d.memory.AddArea(Area(AREA_DATA_FLASH_1, 0x100000, 0x1000, 4, 0x400));
    d.memory.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x10000, 0x100, 0x400));
    d.memory.AddArea(Area(AREA_CONFIG, 0x200000, 0x100, 0x100, 0x100));  // no checksum on device type 1
    d.memory.AddArea(Area(AREA_PRODUCT_INFO, 0x300000, 0x100, 0x100, 0x100));
    EXPECT_EQ(d.GetChecksumableAreas(), (std::vector<u32>{AREA_CODE_FLASH_1, AREA_DATA_FLASH_1}));

    AddressRange ranges;
    // Runs across the hole between the two flashes and is cut at their borders. 0xFF10 is then
    // rounded down to 0xFC00, and the end 0x100010 is rounded up to 0x1003FF, both to the 0x400
    // unit.
    ranges.AddTail(0xFF10, 0x100010);
    // Lies wholly in the configuration area, so nothing of it is left in the result.
    ranges.AddTail(0x200000, 0x200010);
    EXPECT_EQ(d.GetChecksumableRanges(ranges).GetList(),
              (std::vector<Address>{{0xFC00, 0xFFFF}, {0x100000, 0x1003FF}}));
}

TEST(DeviceInfoConnectData, CallerKindsAreReplacedAndOthersRefused)
{
    DeviceInfo d;
    const u8 first[] = {1, 2, 3, 4};
    const u8 second[] = {9, 8};
    EXPECT_EQ(d.SetConnectInfo(1, 4, first), 0u);
    // A second value for a kind replaces the first one whole, its length included; nothing is
    // appended.
    EXPECT_EQ(d.SetConnectInfo(1, 2, second), 0u);
    EXPECT_EQ(*d.GetConnectData(1), (std::vector<u8>{9, 8}));
    // Length 0 with a null pointer clears the value, but the kind keeps its entry, so the lookup
    // gives an empty vector and not null.
    EXPECT_EQ(d.SetConnectInfo(1, 0, nullptr), 0u);
    EXPECT_TRUE(d.GetConnectData(1)->empty());
    for (u32 kind : {2u, 3u, 10u, 12u, 13u, 14u, 20u, 21u, 22u, 52u, 53u, 57u, 62u, 63u})
        EXPECT_EQ(d.SetConnectInfo(kind, 2, second), 0u) << kind;
    // A refusal is also recorded as the thread's last result.
    for (u32 kind : {0u, 4u, 50u, 58u, 64u, 0xFFFFFFFFu}) {
        EXPECT_EQ(d.SetConnectInfo(kind, 2, second), qvlerr::INVALID_ARGUMENT) << kind;
        EXPECT_EQ(GetResult(), qvlerr::INVALID_ARGUMENT);
    }
    ASSERT_NE(d.GetConnectData(50), nullptr) << "family code keeps the state-0 key there";
    EXPECT_TRUE(d.GetConnectData(50)->empty());
    // A kind without an entry gives null, so the pointer has to be checked before use.
    EXPECT_EQ(d.GetConnectData(4), nullptr);
}

TEST(DeviceInfoLifecycle, InitializeEmptiesAllButTheDeviceType)
{
    DeviceInfo d;
    // Each field is given a value other than its initial one, so that a reset missing from
    // Initialize shows up below. A new field needs a line in both halves.
    d.deviceType = 5;
    d.productName = "X";
    d.protocolCode = 40;
    d.deviceCode = {1};
    d.supportESW = true;
    d.cpuFrequency = {1, 2};
    d.cpuRatios.push_back(Ratio{});
    d.memory.AddArea(Area(AREA_CODE_FLASH_1, 0, 0x100, 4, 4));
    d.flashLibraryDevice = true;
    d.externalMemory = true;
    d.jedecId = {1, 2, 3};
    d.bootImage = {1};
    d.bootImageLoaded = true;
    d.authenticationLevel = 3;
    d.deviceChecksums.push_back({1, 0, 0xFF, 7});
    const u8 id[] = {1};
    d.SetConnectInfo(62, 1, id);
    d.SetLoadComplete();
    d.Initialize();
    EXPECT_EQ(d.deviceType, 5u);
    EXPECT_TRUE(d.productName.empty());
    EXPECT_EQ(d.protocolCode, 0u);
    EXPECT_TRUE(d.deviceCode.empty());
    EXPECT_FALSE(d.supportESW);
    EXPECT_EQ(d.cpuFrequency.maximum, 0u);
    EXPECT_TRUE(d.cpuRatios.empty());
    EXPECT_TRUE(d.memory.GetAreas().empty());
    EXPECT_FALSE(d.flashLibraryDevice);
    EXPECT_FALSE(d.externalMemory);
    EXPECT_EQ(d.jedecId[2], 0);
    EXPECT_FALSE(d.bootImageLoaded);
    EXPECT_TRUE(d.bootImage.empty());
    // The level goes back to 2, not to 0.
    EXPECT_EQ(d.authenticationLevel, 2);
    EXPECT_TRUE(d.deviceChecksums.empty());
    EXPECT_TRUE(d.GetConnectData(62)->empty());
    EXPECT_FALSE(d.IsLoadCompleted());
    EXPECT_EQ(Ratio{}.second, 1);
}

// Registers no callback itself: a test that wants to be asked calls SetCallback, and the last test
// depends on there being none.
class ConnectDataQueryTest : public ::testing::Test {
protected:
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSession session{&events, nullptr, &device, nullptr};
};

TEST_F(ConnectDataQueryTest, StoredValueServesOnlyTheFirstTryOfItsLength)
{
    events.SetCallback(nullptr, nullptr, &CallbackRecorder::OnQuery);
    recorder.queryAnswer = std::vector<u8>{0xA0, 0xA1, 0xA2, 0xA3};
    const u8 stored[] = {1, 2, 3, 4};
    device.SetConnectInfo(1, 4, stored);
    u8 value[4] = {};
    // Try 0 with a stored value of exactly the wanted length is answered from the device, without
    // a query.
    EXPECT_EQ(GetConnectValue(session, 1, 0, value, 4), 0u);
    EXPECT_EQ(value[0], 1);
    EXPECT_TRUE(recorder.queries.empty());
    // From the next try on the stored value is passed over, so a value that has already failed is
    // not offered again.
    EXPECT_EQ(GetConnectValue(session, 1, 1, value, 4), 0u);
    EXPECT_EQ(value[0], 0xA0);
    EXPECT_EQ(GetConnectValue(session, 1, 0, value, 2), 0u) << "wrong length: asked";
    ASSERT_EQ(recorder.queries.size(), 2u);
    EXPECT_EQ(recorder.queries[1].a, 1u);
    EXPECT_EQ(recorder.queries[1].length, 2u);
    EXPECT_EQ(ConnectDataTries(session), 10u);
    // Kind 62 has nothing stored, so even try 0 reaches the callback, whose reply of 3 ends the
    // request as canceled.
    recorder.queryReply = 3;
    EXPECT_EQ(GetConnectValue(session, 62, 0, value, 4), qvlerr::CANCELED);
    EXPECT_EQ(GetResult(), qvlerr::CANCELED);
}

TEST_F(ConnectDataQueryTest, WithoutQueryCallbackOneTryWithTheUntouchedBuffer)
{
    // Filled beforehand so that an untouched buffer can be told. The call returns 0 all the same,
    // so success does not mean that a value was supplied.
    u8 value[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ConnectDataTries(session), 1u);
    EXPECT_EQ(GetConnectValue(session, 1, 0, value, 4), 0u);
    EXPECT_EQ(value[0], 0xFF);
}

}  // namespace
