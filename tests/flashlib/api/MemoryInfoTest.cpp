/*
 * Exercises the memory map on small hand-built lists of areas: lookup by address, alignment to
 * write and erase units, splitting, fill selection, block numbers and checksums. Area builds the
 * records, while Ranges and Spans convert between plain address pairs and AddressRange, and the
 * fixture supplies a five-area map to tests that need no special layout. The order of AddArea
 * calls is part of the input, because a lookup returns the first added area that covers the
 * address. Address pairs include their end, so an area of size 0x1000 at 0 ends at 0xFFF.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/ApiConstants.h"
#include "api/MemoryInfo.h"
#include "api/core/Result.h"
#include "image/HexBuffer.h"
#include "flashlib/api/AddressTestUtil.h"

namespace {

// CreateMemoryArea leaves the span, units and attribute at zero, so everything a test relies on is
// set here. An erase unit of 0 marks an area that cannot be erased.
tag_QVL_MemoryAreaInfo Area(u32 type, u32 start, u32 size, u32 write, u32 erase, u32 sum = 0, u32 read = 1,
                            u32 attribute = 0)
{
    tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 0);
    a.start = start;
    a.size = size;
    a.writeUnit = write;
    a.eraseUnit = erase;
    a.checksumUnit = sum;
    a.readUnit = read;
    a.attribute = attribute;
    return a;
}

std::vector<Address> Spans(const AddressRange& r)
{
    return r.GetList();
}

// The spans are added in the order written, so a test can pass in a list that is not sorted by
// address.
AddressRange Ranges(std::initializer_list<Address> spans)
{
    AddressRange r;
    for (const Address& a : spans) r.AddTail(a);
    return r;
}

// Code flash 0..0x3FFFF, data flash 0x100000..0x107FFF, a configuration area
// that cannot be erased, a data flash 2 alias and an internal area.
class MemoryInfoTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a change to the map in one test
    // cannot reach another.
    void SetUp() override
    {
        map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x40000, 0x100, 0x2000, 0x400));
        map.AddArea(Area(AREA_DATA_FLASH_1, 0x100000, 0x8000, 4, 0x40, 0x400));
        map.AddArea(Area(AREA_CONFIG, 0x200000, 0x100, 0x100, 0));
        map.AddArea(Area(AREA_DATA_FLASH_2_ALIAS, 0x300000, 0x1000, 4, 0x40));
        map.AddArea(Area(AREA_INTERNAL, 0x400000, 0x1000, 4, 0x40, 0, 1, AREA_ATTR_INTERNAL));
    }

    MemoryInfo map;
};

TEST(MemoryInfoNames, DisplayNamesFollowTheTypeAndTheMramFlag)
{
    // The protocol chooses between flash and MRAM for the same type: 0x10 is Data MRAM 1 with
    // protocol 80 but Data Flash 1 with 43. Numbered families count from one, so 0x10007 is Config
    // Area 8, and the code just past a family's end, such as 0x40004, is unknown. A type is
    // matched as a whole and not as a mask: 0x3 is unknown although 0x1 has a name.
    struct Case {
        u32 type;
        u32 protocol;
        const char* name;
    } cases[] = {
        {0x1, 0, "Code Flash 1"},
        {0x8, 0, "Code Flash 4"},
        {0x20, 0, "Data Flash 2"},
        {0x80, 0, "Data Flash 4"},
        {0x4, 44, "Code MRAM 3"},
        {0x40, 50, "Data MRAM 3"},
        {0x10, 80, "Data MRAM 1"},
        {0x10, 43, "Data Flash 1"},
        {0x101, 44, "User Boot Area 2"},
        {0x200, 44, "Data Flash 2"},
        {0x10007, 0, "Config Area 8"},
        {0x20000, 0, "Security Setting"},
        {0x30000, 0, "Config OTP Area 1"},
        {0x40003, 0, "Block Protection 4"},
        {0x40004, 0, "Unknown Area"},
        {0x50002, 0, "Config OTP Selectable Area 3"},
        {0x100000, 0, "Product Info"},
        {0x200007, 0, "Erase Counter 8"},
        {0x200008, 0, "Unknown Area"},
        {0x01000000, 0, "Flash Options"},
        {0x10000000, 0, "User Keys"},
        {0x40000000, 50, "External Flash 1"},
        {0x41000001, 0, "SiP Flash Area 2"},
        {0x80000000, 0, "Unknown Area"},
        {0x3, 0, "Unknown Area"},
    };
    for (const auto& c : cases) {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(c.type, c.protocol);
        EXPECT_STREQ(a.name, c.name) << std::hex << c.type << " " << c.protocol;
        EXPECT_EQ(a.type, c.type);
        // The OR of the fields is zero only if each of them is zero.
        EXPECT_EQ(a.start | a.size | a.writeUnit | a.eraseUnit | a.checksumUnit | a.readUnit | a.attribute, 0u);
    }
}

TEST(MemoryInfoLookups, FirstAddedAreaWinsAndZeroSizesFollowTheWrap)
{
    MemoryInfo map;
    // Data flash lies inside the code flash span and is found at 0x1800 only because it was added
    // first. Past its end, at 0x2000, code flash answers again.
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x1000, 0x1000, 4, 0x40));
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x4000, 0x100, 0x400));
    EXPECT_EQ(map.GetAreaType(0x1800), AREA_DATA_FLASH_1);
    EXPECT_EQ(map.GetWriteUnit(0x1800), 4u);
    EXPECT_EQ(map.GetAreaType(0x2000), AREA_CODE_FLASH_1);
    EXPECT_EQ(map.GetEraseUnit(0x2000), 0x400u);
    EXPECT_EQ(map.GetAreaType(0x4000), 0u);
    EXPECT_FALSE(map.GetAreaInfo(0x4000).has_value());

    MemoryInfo empty;
    // The last address is start + size - 1 in 32 bits. For 0x1000 and size 0 that is 0xFFF, below
    // the start, so nothing matches; for start 0 it wraps to 0xFFFFFFFF and everything matches.
    empty.AddArea(Area(AREA_CODE_FLASH_2, 0x1000, 0, 4, 4));
    EXPECT_EQ(empty.GetAreaType(0x1000), 0u) << "size 0 away from address 0 covers nothing";
    EXPECT_TRUE(empty.GetAreaAddress(AREA_CODE_FLASH_2, MemoryInfo::Any).IsEmpty());
    empty.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0, 4, 4));
    EXPECT_EQ(empty.GetAreaType(0xFFFFFFFF), AREA_CODE_FLASH_1) << "size 0 at address 0 covers every address";
    EXPECT_EQ(Spans(empty.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Any)),
              (std::vector<Address>{{0, 0xFFFFFFFF}}));
}

TEST(MemoryInfoLookups, LookupEndIsWhereAnotherAreaTakesTheAddressesOver)
{
    MemoryInfo map;
    map.AddArea(Area(AREA_CODE_FLASH_2, 0x2800, 0, 4, 4));  // holds nothing
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x1000, 0x1000, 4, 0x40));
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x4000, 0x100, 0x400));
    map.AddArea(Area(AREA_CONFIG, 0x3000, 0x100, 0x100, 0));  // listed later: never found inside code flash
    // The end is the last address up to which the same area keeps answering. From 0x0 that is
    // 0xFFF, since data flash takes over at 0x1000; from 0x2000 it is code flash's own end,
    // 0x3FFF. An address outside all areas has no end, which is not the same as an end of 0.
    const std::pair<u32, std::optional<u32>> cases[] = {
        {0x0, 0xFFF}, {0xFFF, 0xFFF}, {0x1000, 0x1FFF}, {0x1800, 0x1FFF},
        {0x2000, 0x3FFF}, {0x3FFF, 0x3FFF}, {0x4000, std::nullopt},
    };
    for (const auto& [address, end] : cases) EXPECT_EQ(map.GetLookupEnd(address), end) << std::hex << address;

    MemoryInfo everything;
    everything.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0, 4, 4));  // size 0 at address 0 covers every address
    // Being second in the list, this area is hidden completely, so even a lookup at its own start
    // runs to the end of the whole-range area.
    everything.AddArea(Area(AREA_DATA_FLASH_1, 0x1000, 0x1000, 4, 0x40));
    EXPECT_EQ(everything.GetLookupEnd(0x1000), 0xFFFFFFFFu);
}

TEST_F(MemoryInfoTest, AlignmentSizeIsTheConditionsUnit)
{
    // A condition that is not known, such as 99, gives 1 like Any. A result of 0 has two causes:
    // the area lacks that unit, as config does for Erase, or no area covers the address, as at
    // 0x50000. A caller has to rule out 0 before dividing by the result.
    struct Case {
        u32 address;
        u32 condition;
        u32 unit;
    } cases[] = {
        {0x10, MemoryInfo::Erase, 0x2000}, {0x10, MemoryInfo::Write, 0x100}, {0x10, MemoryInfo::Read, 1},
        {0x10, MemoryInfo::Sum, 0x400},    {0x10, MemoryInfo::Any, 1},       {0x10, 99, 1},
        {0x200000, MemoryInfo::Erase, 0},  {0x50000, MemoryInfo::Any, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.GetAlignmentSize(c.address, c.condition), c.unit) << std::hex << c.address << " " << c.condition;
}

TEST_F(MemoryInfoTest, AreaAddressHonoursTheCondition)
{
    // An area whose unit for the condition is 0 is left out, so config has no erasable span
    // although Any reports it.
    EXPECT_TRUE(map.GetAreaAddress(AREA_CONFIG, MemoryInfo::Erase).IsEmpty());
    EXPECT_EQ(Spans(map.GetAreaAddress(AREA_CONFIG, MemoryInfo::Any)), (std::vector<Address>{{0x200000, 0x2000FF}}));
    EXPECT_EQ(Spans(map.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Write)), (std::vector<Address>{{0, 0x3FFFF}}));
}

TEST(MemoryInfoLookups, AreasOfOneTypeThatDoNotJoinReportTheFirstOnesSpan)
{
    MemoryInfo map;
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x8000, 0x1000, 4, 4));
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x1000, 4, 4));
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x1000, 0x1000, 4, 4));  // joins the second
    // The second and third areas together form 0x0 to 0x1FFF, which is both lower and longer, yet
    // the first added area decides the result.
    EXPECT_EQ(Spans(map.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Any)),
              (std::vector<Address>{{0x8000, 0x8FFF}}));
    MemoryInfo joined;
    // Areas also join when the lower one is added last: it ends at 0xFFF, directly before the
    // first one's start.
    joined.AddArea(Area(AREA_CODE_FLASH_1, 0x1000, 0x1000, 4, 4));
    joined.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x1000, 4, 4));
    EXPECT_EQ(Spans(joined.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Any)), (std::vector<Address>{{0, 0x1FFF}}));
}

TEST_F(MemoryInfoTest, WholeDeviceListLeavesOutAliasAndInternalAreas)
{
    // The alias has no address list even when asked for by its own type, while a lookup by address
    // still finds it. Work driven by these lists therefore does not visit its addresses.
    EXPECT_TRUE(map.AreaToAddressList(AREA_DATA_FLASH_2_ALIAS, MemoryInfo::Any).IsEmpty());
    EXPECT_EQ(map.GetAreaType(0x300010), AREA_DATA_FLASH_2_ALIAS);
    const std::vector<Address> all{{0, 0x3FFFF}, {0x100000, 0x107FFF}, {0x200000, 0x2000FF}};
    EXPECT_EQ(Spans(map.AreaToAddressList(AREA_SELECT_ALL, MemoryInfo::Any)), all);
    EXPECT_EQ(Spans(map.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Any)), all);
    // Config drops out here because its erase unit is 0.
    EXPECT_EQ(Spans(map.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Erase)),
              (std::vector<Address>{{0, 0x3FFFF}, {0x100000, 0x107FFF}}));
    EXPECT_EQ(Spans(map.AreaToAddressList(AREA_DATA_FLASH_1, MemoryInfo::Write)),
              (std::vector<Address>{{0x100000, 0x107FFF}}));

    // Sorted by address although the list order puts data flash first.
    MemoryInfo reversed;
    reversed.AddArea(Area(AREA_CODE_FLASH_1, 0x100000, 0x100, 4, 4));
    reversed.AddArea(Area(AREA_DATA_FLASH_1, 0x0, 0x100, 4, 4));
    EXPECT_EQ(Spans(reversed.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Any)),
              (std::vector<Address>{{0, 0xFF}, {0x100000, 0x1000FF}}));
}

TEST_F(MemoryInfoTest, InternalAreasAreFoundButNeverShown)
{
    EXPECT_EQ(map.GetAreaType(0x400000), AREA_INTERNAL);
    // The map holds five areas; only the internal one is missing from the count and from the
    // copied records. The alias is included here, unlike in the address lists.
    EXPECT_EQ(map.GetAreaNum(), 4u);
    tag_QVL_MemoryAreaInfo records[64] = {};
    EXPECT_EQ(map.GetMemoryInfo(records), 4u);
    EXPECT_EQ(records[3].type, AREA_DATA_FLASH_2_ALIAS);
    // Both addresses lie in the same internal area, yet the range is reported as striding over
    // areas.
    EXPECT_TRUE(map.IsStrideOverArea(0x400000, 0x400010));
    // This list does include the internal area; config is absent because it has no erase unit.
    EXPECT_EQ(map.GetAllAreas(MemoryInfo::Erase),
              (std::vector<u32>{AREA_CODE_FLASH_1, AREA_DATA_FLASH_1, AREA_DATA_FLASH_2_ALIAS, AREA_INTERNAL}));
    EXPECT_EQ(map.GetAreaName(AREA_DATA_FLASH_1), "Data Flash 1");
    // A type that the map does not hold gives an empty name, not "Unknown Area".
    EXPECT_EQ(map.GetAreaName(AREA_DATA_FLASH_3), "");
}

TEST(MemoryInfoCount, MoreThanSixtyFourVisibleAreasCountAsNone)
{
    MemoryInfo map;
    for (u32 i = 0; i < 64; ++i) map.AddArea(Area(AREA_CODE_FLASH_1, i * 0x100, 0x100, 4, 4));
    // This is the 65th area in the map, but internal areas are not counted, so the limit of 64 is
    // reached and not passed.
    map.AddArea(Area(AREA_INTERNAL, 0x10000, 0x100, 4, 4, 0, 1, AREA_ATTR_INTERNAL));
    // GetMemoryInfo gets a bare pointer and no size, so the buffer must have room for 64 records
    // whatever count comes back.
    std::vector<tag_QVL_MemoryAreaInfo> records(64);
    // Set to a known value so that the last check can show that going over the limit raises no
    // error code.
    SetResult(0);
    EXPECT_EQ(map.GetAreaNum(), 64u);
    EXPECT_EQ(map.GetMemoryInfo(records.data()), 64u);
    EXPECT_EQ(records[63].start, 63u * 0x100);

    // The 65th stops the copy: 64 records filled, none reported.
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x20000, 0x100, 4, 4));
    // Clearing the records makes sure that the values checked below were written by the second
    // call.
    records.assign(64, tag_QVL_MemoryAreaInfo{});
    EXPECT_EQ(map.GetAreaNum(), 0u);
    EXPECT_EQ(map.GetMemoryInfo(records.data()), 0u);
    EXPECT_EQ(records[0].size, 0x100u);
    EXPECT_EQ(records[63].start, 63u * 0x100);
    EXPECT_EQ(GetResult(), 0u);
}

TEST(MemoryInfoRanges, AlignedRangesAreWidenedToUnitsAndCutAtTheLimits)
{
    MemoryInfo map;
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x10000, 0x100, 0x1000));
    // With a write unit of 0x100, 0x1010 moves down to 0x1000 and 0x1FEF up to 0x1FFF. The limits
    // cut after the widening and are not aligned themselves, so 0x1080 remains as a start. A low
    // limit above the high one leaves nothing, and a range whose end lies in no area is dropped
    // whole instead of being shortened.
    struct Case {
        Address in;
        u32 low;
        u32 high;
        std::vector<Address> out;
    } cases[] = {
        {{0x1010, 0x1FEF}, 0, 0xFFFFFFFF, {{0x1000, 0x1FFF}}},
        {{0x1010, 0x1FEF}, 0x1080, 0x1F7F, {{0x1080, 0x1F7F}}},
        {{0x1010, 0x1FEF}, 0x1F80, 0x1F7F, {}},
        {{0xFFF0, 0x10010}, 0, 0xFFFFFFFF, {}},  // end outside every area
    };
    for (const auto& c : cases)
        EXPECT_EQ(Spans(map.GetAlignedAddressRange(Ranges({c.in}), MemoryInfo::Write, c.low, c.high)), c.out)
            << c.in;
    // The erase unit of 0x1000 widens the two ranges to 0x1000-0x1FFF and 0x2000-0x2FFF, which
    // touch and come back as one.
    EXPECT_EQ(Spans(map.AlignedEraseUnit(Ranges({{0x1010, 0x1FEF}, {0x2100, 0x2200}}), 0, 0xFFFFFFFF)),
              (std::vector<Address>{{0x1000, 0x2FFF}}));
}

TEST(MemoryInfoRanges, OperableRangeKeepsOnlyAreasOfTheCondition)
{
    MemoryInfo map;
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x10000, 0x100, 0x1000));
    map.AddArea(Area(AREA_CONFIG, 0x20000, 0x100, 0x100, 0));
    // The input runs from code flash across a gap into config. For Erase, config contributes
    // nothing and 0xFF10 moves down to the 0x1000 border at 0xF000; for Write both areas remain,
    // and the same start moves only to 0xFF00.
    EXPECT_EQ(Spans(map.GetOperableAddressRange(Ranges({{0xFF10, 0x200FF}}), MemoryInfo::Erase)),
              (std::vector<Address>{{0xF000, 0xFFFF}}));
    EXPECT_EQ(Spans(map.GetOperableAddressRange(Ranges({{0xFF10, 0x200FF}}), MemoryInfo::Write)),
              (std::vector<Address>{{0xFF00, 0xFFFF}, {0x20000, 0x200FF}}));
}

TEST(MemoryInfoRanges, SplitAreaCutsAtTheBordersItsStartMeets)
{
    MemoryInfo map;
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x40000, 4, 4));
    map.AddArea(Area(AREA_CODE_FLASH_2, 0x40000, 0x40000, 4, 4));
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x100000, 0x8000, 4, 4));
    // In the first case the pieces end at 0x3FFFF and 0x7FFFF, the ends of the areas they start
    // in. The rest starts at 0x80000, in a gap, where no area supplies a border, so it runs on
    // into data flash without a cut at 0x100000.
    struct Case {
        Address in;
        std::vector<Address> out;
    } cases[] = {
        {{0x0, 0x100010}, {{0x0, 0x3FFFF}, {0x40000, 0x7FFFF}, {0x80000, 0x100010}}},
        {{0x10, 0x20}, {{0x10, 0x20}}},
        {{0x90000, 0x100010}, {{0x90000, 0x100010}}},  // starts in a gap: never split
        {{0x3FFF0, 0x40010}, {{0x3FFF0, 0x3FFFF}, {0x40000, 0x40010}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Spans(map.SplitArea(Ranges({c.in}))), c.out) << c.in;
}

TEST(MemoryInfoRanges, SplitAreaEndsForOverlappingAreas)
{
    // Data flash, added first, covers the end of the code flash area, so the
    // code flash piece ends in an area of another type once more.
    MemoryInfo map;
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x0F00, 0x1000, 4, 4));
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x1000, 4, 4));
    // The start lies in code flash, whose own end of 0xFFF is past the end of the range, so there
    // is no cut, although lookups switch to data flash at 0xF00.
    EXPECT_EQ(Spans(map.SplitArea(Ranges({{0x0, 0x0F80}}))), (std::vector<Address>{{0x0, 0x0F80}}));
    // The cuts come at the areas' own ends: 0xFFF for code flash, then 0x1EFF for data flash. The
    // single address 0x1F00 lies outside both and forms the last piece.
    EXPECT_EQ(Spans(map.SplitArea(Ranges({{0x0, 0x1F00}}))),
              (std::vector<Address>{{0x0, 0xFFF}, {0x1000, 0x1EFF}, {0x1F00, 0x1F00}}));
    // Two disjoint areas of one type: a start in the second is not cut at the first one's end.
    MemoryInfo broken;
    broken.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x100, 4, 4));
    broken.AddArea(Area(AREA_CODE_FLASH_1, 0x1000, 0x100, 4, 4));
    broken.AddArea(Area(AREA_DATA_FLASH_1, 0x1100, 0x100, 4, 4));
    // No cut is made at 0x10FF, the end of the second area, either: the range stays whole although
    // it ends in data flash.
    EXPECT_EQ(Spans(broken.SplitArea(Ranges({{0x1010, 0x1110}}))), (std::vector<Address>{{0x1010, 0x1110}}));
}

TEST(MemoryInfoRanges, SplitEraseUnitMakesChunksOnEraseBorders)
{
    MemoryInfo map;
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x10000, 4, 0x1000));
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x10000, 0x1000, 4, 0x100));
    // Chunks end on erase borders even if the chunk size is no multiple of the unit: size 0x1800
    // would end the first chunk at 0x17FF, and the 0x1000 unit moves that to 0x1FFF. The last
    // chunk is cut at the end of the range, so it may be shorter. Where no area supplies a unit,
    // as at 0x20000, the chunk size is used as it is.
    struct Case {
        Address in;
        u32 chunk;
        std::vector<Address> out;
    } cases[] = {
        {{0x0, 0x3FFF}, 0x2000, {{0x0, 0x1FFF}, {0x2000, 0x3FFF}}},
        {{0x0, 0x2FFF}, 0x2000, {{0x0, 0x1FFF}, {0x2000, 0x2FFF}}},
        {{0x0, 0x2FFF}, 0x1800, {{0x0, 0x1FFF}, {0x2000, 0x2FFF}}},  // chunk end rounded up to the unit
        {{0x0, 0xFFF}, 0x100000, {{0x0, 0xFFF}}},
        {{0xF000, 0x101FF}, 0x1000, {{0xF000, 0xFFFF}, {0x10000, 0x101FF}}},
        {{0x0, 0xFFFFFFFF}, 0x80000000, {{0x0, 0x7FFFFFFF}, {0x80000000, 0xFFFFFFFF}}},  // no area holds the chunk end
        {{0x20000, 0x20003}, 1, {{0x20000, 0x20000}, {0x20001, 0x20001}, {0x20002, 0x20002}, {0x20003, 0x20003}}},
    };
    // The full 32-bit range tests the stop condition: after the chunk that ends at 0xFFFFFFFF the
    // next start would wrap to 0, and splitting has to finish there.
    for (const auto& c : cases) EXPECT_EQ(Spans(map.SplitEraseUnit(c.in, c.chunk)), c.out) << c.in << " " << c.chunk;
}

TEST_F(MemoryInfoTest, StrideOverAreaAndUnitAlignment)
{
    // A range is aligned when its start and the address after its end are both multiples of the
    // unit. For 0x100 to 0x1FFF, the address 0x2000 fits both units, but 0x100 fits only the write
    // unit of 0x100 and not the erase unit of 0x2000. Config has an erase unit of 0, so a range in
    // it does not count as erase aligned.
    struct Case {
        Address range;
        bool stride;
        bool writeAligned;
        bool eraseAligned;
    } cases[] = {
        {{0x0, 0x3FFFF}, false, true, true},
        {{0x100, 0x1FFF}, false, true, false},
        {{0x10, 0xFF}, false, false, false},
        {{0x3FF00, 0x100000}, true, false, false},     // ends in data flash
        {{0x3FF00, 0x50000}, true, false, false},      // ends in a gap
        {{0x200000, 0x2000FF}, false, true, false},    // no erase unit
        {{0x100000, 0x107FFF}, false, true, true},
        {{0x4000, 0x1FFF}, true, true, true},          // reversed: its size wraps, though both ends align
    };
    for (const auto& c : cases) {
        AddressRange r = Ranges({c.range});
        EXPECT_EQ(map.IsStrideOverArea(r), c.stride) << c.range;
        EXPECT_EQ(map.IsAlignedWriteUnitSize(r), c.writeAligned) << c.range;
        EXPECT_EQ(map.IsAlignedEraseUnitSize(r), c.eraseAligned) << c.range;
    }
    // An empty list neither strides nor breaks alignment, so a caller that needs at least one
    // range must check for that separately.
    EXPECT_FALSE(map.IsStrideOverArea(AddressRange()));
    EXPECT_TRUE(map.IsAlignedWriteUnitSize(AddressRange()));

    MemoryInfo top;
    // The area reaches the last 32-bit address, so start plus size is 0x100000000 and no longer
    // fits in a u32.
    top.AddArea(Area(AREA_CODE_FLASH_1, 0xFFFFF000, 0x1000, 0x100, 0x1000));
    EXPECT_TRUE(top.IsAlignedEraseUnitSize(Ranges({{0xFFFFF000, 0xFFFFFFFF}}))) << "end + 1 in 64 bits";
}

// Units count from address 0, also in an area that does not start on a
// multiple of them, so that the aligned ranges and the erase chunks of one
// area share one grid; only the grid of the low-power PYK engine counts
// from the area's start.
TEST(MemoryInfoAlignment, UnitsCountFromZeroUnlessTheAreaGridIsAsked)
{
    MemoryInfo map;
    // The start of 0x9000 is no multiple of the 0x2000 unit, so the grids differ by half a unit:
    // counted from zero the borders are 0x8000, 0xA000 and 0xC000, counted from the area they are
    // 0x9000, 0xB000 and 0xD000. On the grid from zero, widening can leave the area, as when
    // 0x9000 moves down to 0x8000.
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x9000, 0x4000, 0x2000, 0x2000));
    using Grid = MemoryInfo::UnitGrid;
    struct Case {
        Address range;
        Grid grid;
        bool eraseAligned;
        Address widened;  // of the write unit, limits 0 and 0xFFFFFFFF
    } cases[] = {
        {{0xA000, 0xBFFF}, Grid::FromZero, true, {0xA000, 0xBFFF}},
        {{0x9000, 0xAFFF}, Grid::FromZero, false, {0x8000, 0xBFFF}},
        {{0x9100, 0x91FF}, Grid::FromZero, false, {0x8000, 0x9FFF}},
        {{0xA000, 0xBFFF}, Grid::FromAreaStart, false, {0x9000, 0xCFFF}},
        {{0x9000, 0xAFFF}, Grid::FromAreaStart, true, {0x9000, 0xAFFF}},
        {{0x9100, 0x91FF}, Grid::FromAreaStart, false, {0x9000, 0xAFFF}},
    };
    for (const auto& c : cases) {
        const bool fromZero = c.grid == Grid::FromZero;
        EXPECT_EQ(map.IsAlignedEraseUnitSize(Ranges({c.range}), c.grid), c.eraseAligned) << c.range << fromZero;
        EXPECT_EQ(Spans(map.GetAlignedAddressRange(Ranges({c.range}), MemoryInfo::Write, 0, 0xFFFFFFFF, c.grid)),
                  std::vector<Address>{c.widened})
            << c.range << fromZero;
    }
    // Called without a grid, the alignment counts from zero.
    EXPECT_EQ(Spans(map.AlignedWriteUnit(Ranges({{0x9100, 0x91FF}}), 0, 0xFFFFFFFF)),
              (std::vector<Address>{{0x8000, 0x9FFF}}));
    // The first chunk is only 0x1000 long because it stops at the border 0xA000 instead of running
    // a full 0x2000 from the start.
    EXPECT_EQ(Spans(map.SplitEraseUnit(Address{0x9000, 0xCFFF}, 0x2000)),
              (std::vector<Address>{{0x9000, 0x9FFF}, {0xA000, 0xBFFF}, {0xC000, 0xCFFF}}))
        << "the erase chunks lie on the same grid";
}

TEST_F(MemoryInfoTest, ExtractRangeMovesWholeRangesOut)
{
    // The two config ranges go in out of order and on either side of a code flash range. They come
    // back sorted by address, and the passed list is changed: only the code flash range stays in
    // it.
    AddressRange ranges = Ranges({{0x200080, 0x2000FF}, {0x0, 0xFF}, {0x200000, 0x20000F}});
    AddressRange config = map.ExtractConfigRange(ranges);
    EXPECT_EQ(Spans(config), (std::vector<Address>{{0x200000, 0x20000F}, {0x200080, 0x2000FF}}));
    EXPECT_EQ(Spans(ranges), (std::vector<Address>{{0x0, 0xFF}}));
    // The map has no external memory, so nothing is taken out and the list stays as it was.
    EXPECT_TRUE(map.ExtractExternalMemoryRange(ranges).IsEmpty());
    EXPECT_EQ(Spans(ranges), (std::vector<Address>{{0x0, 0xFF}}));
}

TEST_F(MemoryInfoTest, FillTargetsFollowTheAreaClass)
{
    // Each area answers to one class of flag: config and the alias are filled under FILL_OTHER,
    // and code flash ignores the data and other flags. At 0x500000 there is no area, so even all
    // flags together select nothing.
    struct Case {
        u32 address;
        u32 flags;
        bool fill;
    } cases[] = {
        {0x10, FILL_CODE_FLASH, true},      {0x10, FILL_DATA_FLASH | FILL_OTHER, false},
        {0x100000, FILL_DATA_FLASH, true},  {0x100000, FILL_CODE_FLASH, false},
        {0x200000, FILL_OTHER, true},       {0x300000, FILL_OTHER, true},
        {0x500000, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases) EXPECT_EQ(map._IsFillTarget(c.address, c.flags), c.fill) << std::hex << c.address;
}

TEST_F(MemoryInfoTest, CompareMemoryInfoLooksAtTypesSpansAndUnits)
{
    MemoryInfo same = map;
    EXPECT_TRUE(map.CompareMemoryInfo(same));
    MemoryInfo renamed;
    // The loop variable is a copy, so the edits go into the new map and leave the fixture's map as
    // it was.
    for (auto a : map.GetAreas()) {
        a.checksumUnit = 7;  // not compared
        a.name[0] = 'X';
        renamed.AddArea(a);
    }
    EXPECT_TRUE(map.CompareMemoryInfo(renamed));
    MemoryInfo other;
    for (auto a : map.GetAreas()) {
        // One differing unit, 0x80 instead of 0x40, is enough to make the maps unequal.
        if (a.type == AREA_DATA_FLASH_1) a.eraseUnit = 0x80;
        other.AddArea(a);
    }
    EXPECT_FALSE(map.CompareMemoryInfo(other));
    MemoryInfo fewer = map;
    fewer.RemoveArea(AREA_CONFIG);
    EXPECT_FALSE(map.CompareMemoryInfo(fewer));
}

TEST(MemoryInfoBlocks, BlocksAreFoundByAddressAndNumber)
{
    MemoryInfo map;
    map.AddBlockInfo(0, 0x0, 0x1FFF);
    map.AddBlockInfo(1, 0x2000, 0x3FFF);
    // This block overlaps block 1, yet the lookup of 0x2800 reports number 1. The user boot block
    // is reached by its number, 128.
    map.AddBlockInfo(MemoryInfo::USER_BOOT_BLOCK, 0x2000, 0x2FFF);
    u32 number = 99;
    EXPECT_TRUE(map.GetBlockNumber(0x2800, number));
    EXPECT_EQ(number, 1u);
    // A failed lookup leaves the output alone, so the 1 from the call before is still there.
    EXPECT_FALSE(map.GetBlockNumber(0x4000, number));
    EXPECT_EQ(number, 1u);
    Address span{};
    EXPECT_TRUE(map.GetBlockInfo(128, span));
    EXPECT_EQ(span, (Address{0x2000, 0x2FFF}));
    EXPECT_FALSE(map.GetBlockInfo(2, span));
}

TEST(MemoryInfoClasses, ClassificationOfTypeCodes)
{
    EXPECT_TRUE(MemoryInfo::IsConfigArea(0x10007));
    EXPECT_TRUE(MemoryInfo::IsConfigArea(0x30000));
    EXPECT_TRUE(MemoryInfo::IsConfigArea(0x50007));
    // Eight config codes run from 0x10000 to 0x10007; this is the first one past them.
    EXPECT_FALSE(MemoryInfo::IsConfigArea(0x10008));
    EXPECT_FALSE(MemoryInfo::IsConfigArea(0x20000));
    // The display name of 0x200 is "Data Flash 2", but it is not classed as data flash, so the
    // name cannot be used to tell the class.
    EXPECT_FALSE(MemoryInfo::IsDataFlash(0x200));
    EXPECT_FALSE(MemoryInfo::IsBlockProtection(0x40004));
    // The Contains checks take a mask that may combine several types. Flash Options is the bit
    // 0x01000000, which 0x00FFFFFF lacks.
    EXPECT_TRUE(MemoryInfo::ContainsOptionArea(0xFFFFFFFF));
    EXPECT_FALSE(MemoryInfo::ContainsOptionArea(0x00FFFFFF));
    EXPECT_TRUE(MemoryInfo::ContainsUserKeyArea(0x10000000));
    EXPECT_FALSE(MemoryInfo::ContainsUserKeyArea(0x01000000));
    // The count is fixed here, so adding a type to the list or removing one requires a change to
    // this number.
    EXPECT_EQ(MemoryInfo::WholeDeviceTypes().size(), 51u);
}

TEST(MemoryInfoChecksum, AdditiveSumIsPaddedToAPowerOfTwo)
{
    MemoryInfo map;
    // The sizes cover three kinds of padding: 0x8000 of code flash is summed as 0x10000 although
    // it is a power of two already, 0x3000 of data flash goes up to 0x4000, and 0x20000 stays as
    // it is.
    map.AddArea(Area(AREA_CODE_FLASH_1, 0x0, 0x8000, 4, 4));
    map.AddArea(Area(AREA_DATA_FLASH_1, 0x100000, 0x3000, 4, 4));
    map.AddArea(Area(AREA_CODE_FLASH_2, 0x200000, 0x20000, 4, 4));
    map.AddArea(Area(AREA_CONFIG, 0x300000, 0x100, 0, 0));
    HexBuffer image;
    const u8 data[] = {0x01, 0x02};
    // Two bytes with the sum 3 replace two blank ones, so the code flash total is 0xFF0000 - 0x1FE
    // + 3 = 0xFEFE05.
    image.SetData(0x0, 2, data, 0);
    struct Case {
        u32 type;
        u32 sum;
    } cases[] = {
        // Blank bytes count as 0xFF, so a padded span sums to (padded size - data) x 0xFF plus the data.
        {AREA_CODE_FLASH_1, 0x10000 * 0xFF - 2 * 0xFF + 3},
        {AREA_DATA_FLASH_1, 0x4000 * 0xFF},
        {AREA_CODE_FLASH_2, 0x20000 * 0xFF},
    };
    for (const auto& c : cases) {
        u32 sum = 0;
        EXPECT_EQ(map.CalcHexChecksum(image, 1, c.type, 0, &sum), 0u) << std::hex << c.type;
        EXPECT_EQ(sum, c.sum) << std::hex << c.type;
    }
    u32 crc = 0;
    EXPECT_EQ(map.CalcHexChecksum(image, 2, AREA_DATA_FLASH_1, 0, &crc), 0u);
    u32 unpadded = 0;
    // This sums exactly the 0x3000 bytes of the data flash area, so equal results show that method
    // 2 adds no padding bytes.
    image.CalcChecksum(2, 0x100000, 0x102FFF, unpadded);
    EXPECT_EQ(crc, unpadded) << "only the additive sum is padded";

    // The value 7 shows that a refused call does not write the output. Config is in the map and
    // AREA_DATA_FLASH_2 is not, but both give the same error.
    u32 untouched = 7;
    EXPECT_EQ(map.CalcHexChecksum(image, 1, AREA_CONFIG, 0, &untouched), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(map.CalcHexChecksum(image, 1, AREA_DATA_FLASH_2, 0, &untouched), qvlerr::AREA_TYPE_NOT_SUPPORTED);
    EXPECT_EQ(untouched, 7u);
}

}  // namespace
