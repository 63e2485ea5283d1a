/*
 * Checks which steps a programming request is turned into, with no link or device involved. A
 * table row gives the engine, the protocol code, the boundaries, the operation mask and a small
 * image. WorkingRange first turns the requested addresses into request.working, and FirstPhase and
 * Main then read that request and return step lists. The steps are flattened to short text lines,
 * so a wrong order, range, option group or mode shows up as a string difference. The last two
 * tests look at how boundaries narrow a range and which steps ignore them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/trustzone/TzPlan.h"
#include "image/HexBuffer.h"

namespace {

using TzPlan::Engine;
using TzPlan::Step;

// The read unit follows the write unit. A zero erase or checksum unit marks an area that cannot be
// erased or summed, which is how the configuration area stays out of the ERASE and DSUM lines
// expected below.
tag_QVL_MemoryAreaInfo Area(u32 type, u32 start, u32 size, u32 erase, u32 write, u32 sum)
{
    tag_QVL_MemoryAreaInfo a{};
    a.type = type;
    a.start = start;
    a.size = size;
    a.eraseUnit = erase;
    a.writeUnit = write;
    a.readUnit = write;
    a.checksumUnit = sum;
    return a;
}

// Code flash and its alias with address bit 28 (variant A) or bit 31 (protect
// zone), data flash, and a configuration area holding variant A's fixed range.
MemoryInfo Map()
{
    MemoryInfo m;
    m.AddArea(Area(AREA_CODE_FLASH_1, 0x00000000, 0x20000, 0x2000, 0x80, 0x2000));
    m.AddArea(Area(AREA_CODE_FLASH_2, 0x10000000, 0x20000, 0x2000, 0x80, 0x2000));
    m.AddArea(Area(AREA_CODE_FLASH_3, 0x80000000, 0x20000, 0x2000, 0x80, 0x2000));
    m.AddArea(Area(AREA_DATA_FLASH_1, 0x08000000, 0x2000, 0x40, 0x4, 0x40));
    m.AddArea(Area(AREA_DATA_FLASH_2, 0x88000000, 0x2000, 0x40, 0x4, 0x40));
    m.AddArea(Area(AREA_CONFIG, 0x27030000, 0x100, 0, 0x4, 0));
    return m;
}

AddressRange Range(std::vector<Address> pieces)
{
    AddressRange r;
    for (const Address& a : pieces) r.AddTail(a);
    return r;
}

// Each piece gets a leading space and unpadded hex, so 0x08000000 prints as 8000000 and an empty
// range gives an empty string. Expected strings must follow the same form.
std::string Describe(const AddressRange& r)
{
    std::string s;
    for (const Address& a : r.GetList()) s += string_Format(" %X-%X", a.start, a.end);
    return s;
}

// One line per step: its kind, then its range or its option types and mode.
std::vector<std::string> Describe(const std::vector<Step>& steps)
{
    // Indexed directly by Step::kind, so the names must stay in the order of that enumeration and
    // a new kind needs its name here.
    static const char* const NAMES[] = {"WO", "VO", "INIT", "ERASE", "WRITE", "VERIFY", "WKEY",
                                        "VKEY", "SFW", "DSUM", "HSUM", "WSTATE", "VSTATE"};
    std::vector<std::string> out;
    for (const Step& s : steps) {
        std::string line = NAMES[s.kind];
        line += Describe(s.range);
        for (u32 t : s.optionTypes) line += string_Format(" %u", t);
        // Mode 0 is left out of the line, so an expected string without an m suffix also asserts
        // that the mode is zero.
        if (s.mode != 0) line += string_Format(" m%u", s.mode);
        out.push_back(line);
    }
    return out;
}

void Fill(HexBuffer& image, u32 start, u32 count)
{
    std::vector<u8> bytes(count, 0x5A);
    image.SetData(start, count, bytes.data(), 0);
}

// One row of a plan table. The mask selects the operations and option carries the flags that
// modify them. The two string lists are the expected output of FirstPhase and Main, and report is
// the expected outputChecksum. Some tests fill in a row merely to describe a device.
struct Case {
    const char* name;
    Engine engine;
    u32 code;
    std::vector<u16> boundary;  // kilobytes b0..b4
    u32 mask;
    u32 option;
    std::function<void(HexBuffer&)> image;
    std::vector<Address> range;
    std::vector<std::string> first;
    std::vector<std::string> main;
    bool report = false;
};

class PlanTest : public ::testing::Test {
protected:
    TzPlan::Device DeviceOf(const Case& c)
    {
        // An ORVPZ device counts as a trust-zone device whatever its code, while for the other
        // engines the code decides. The trailing braces zero the boundaries, so a row that lists
        // fewer than five leaves the rest at 0. Only engine, code and boundary are taken from the
        // row.
        TzPlan::Device d{c.engine, &memory, c.code, c.engine == Engine::ORVPZ || TzPlan::IsTrustZoneCode(c.code), {}};
        for (size_t i = 0; i < c.boundary.size(); ++i) d.boundary[i] = c.boundary[i];
        return d;
    }

    MemoryInfo memory = Map();
};

TEST_F(PlanTest, StepsComeInTheOrderOfTheProcedure)
{
    // In KiB, so 128 is 0x20000, the whole code flash of Map(), and 8 is 0x2000, the whole data
    // flash.
    const std::vector<u16> open = {0, 128, 8, 0, 0};
    // Ranges grow to the unit of the area they touch. In the merge case 0-2FFF becomes 0-3FFF and
    // 4000-4FFF becomes 4000-5FFF with the 0x2000 erase unit. The two meet, and the block of the
    // data at 0x4000 already lies inside, so a single ERASE 0-5FFF remains. In the checksum case
    // the 32 KiB boundary cuts DSUM to 0-7FFF, while HSUM keeps the full range.
    const Case cases[] = {
        {"area write with verify: boundary first, erase of the data, lifecycle last", Engine::LYXTZ, 44, open,
         0x330, 0x10000,
         [](HexBuffer& i) {
             // Bytes 100-10F grow to 100-17F for the 0x80 write unit and to 0-1FFF for the 0x2000
             // erase unit.
             Fill(i, 0x100, 0x10);
             // Option 113 belongs to the first phase and option 112 becomes the WSTATE and VSTATE
             // steps at the end of the main phase, although the image receives them together.
             i.SetOption(113, std::vector<u32>{0, 128, 8, 0, 0});
             i.SetOption(112, u32{7});
         },
         {{0, 0x1FFFF}},
         {"WO 113", "VO 113"},
         {"ERASE 0-1FFF", "WRITE 100-17F", "VERIFY 100-17F", "WSTATE", "VSTATE"}},
        {"whole-device erase of a trust-zone device initialises it", Engine::LYXTZ, 40, {}, 0x1, 0, nullptr,
         {{0, 0x1FFFF}}, {}, {"INIT"}},
        {"whole-device erase elsewhere erases every erasable area", Engine::LYXTZ, 43, {}, 0x1, 0, nullptr,
         {{0, 0x1FFFF}}, {},
         {"ERASE 0-1FFFF 8000000-8001FFF 10000000-1001FFFF 80000000-8001FFFF 88000000-88001FFF"}},
        {"protect zone has no erase but the initialise", Engine::ORVPZ, 50, {}, 0x6, 0, nullptr, {{0, 0x1FFFF}}, {},
         {}},
        {"no automatic erase with flag 0x40", Engine::LYXTZ_B, 43, {}, 0x10, 0x40,
         [](HexBuffer& i) { Fill(i, 0x2000, 4); }, {{0, 0x1FFFF}}, {}, {"WRITE 2000-207F"}},
        {"range erase and the erase of the data are merged", Engine::LYXTZ, 40, {}, 0x14, 0,
         [](HexBuffer& i) { Fill(i, 0x4000, 4); }, {{0, 0x2FFF}, {0x4000, 0x4FFF}}, {},
         {"ERASE 0-5FFF", "WRITE 4000-407F"}},
        {"keys of the first phase go in one group", Engine::LYXTZ, 40, {}, 0x100, 0,
         [](HexBuffer& i) { i.SetOption(771, std::vector<u8>(132, 1)); }, {{0, 0x1FFFF}},
         {"WO 130 131 135 146 147 768 771 772 773"}, {}},
        {"no first phase and no lifecycle on a device without trust zone", Engine::LYXTZ, 46, {}, 0x300, 0,
         [](HexBuffer& i) {
             // The same two options as in the first case, but with code 46 they must produce no
             // step in either phase.
             i.SetOption(113, std::vector<u32>{0, 128, 8, 0, 0});
             i.SetOption(112, u32{7});
         },
         {{0, 0x1FFFF}}, {}, {}},
        {"protect zone: flag words before keys, then certificates, user-boot flags, options", Engine::ORVPZ, 50,
         {0, 0, 0, 0, 0}, 0x100, 0,
         [](HexBuffer& i) {
             // One option of a group is enough to bring in the whole group: 1040 alone yields the
             // step for 1040, 1072 and 1104, and 32 yields 256 and 32. The options are set in an
             // order unlike the expected one, so the plan's order cannot come from the image.
             i.SetOption(1040, u32{1});
             i.SetOption(768, std::vector<u8>(4, 1));
             i.SetOption(800, std::vector<u8>(4, 1));
             i.SetOption(593, u32{1});
             i.SetOption(32, u32{0x20});
         },
         {{0, 0x1FFFF}},
         {"WO 1040 1072 1104",
          "WO 135 1025 1026 1027 146 1057 1058 1059 147 1089 1090 1091 768 771 772 773"},
         {"WO 800 784", "WO 593", "WO 256 32"}},
        {"checksums close with the report, the device range filtered", Engine::LYXTZ, 42, {0, 32, 0, 0, 0},
         0x3000, 0, nullptr, {{0, 0x1FFFF}}, {}, {"DSUM 0-7FFF", "HSUM 0-1FFFF"}, true},
        {"a range without a checksum-capable piece still sums", Engine::LYXTZ, 40, {}, 0x1000, 0, nullptr,
         {{0x27030000, 0x270300FF}}, {}, {"DSUM"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexBuffer image;
        // Rows with nullptr run on an empty image. Calling an empty std::function would throw.
        if (c.image) c.image(image);
        TzPlan::Request request{c.mask, &image, {}, CHECKSUM_KIND_CRC32, c.option};
        // Fills request.working, which both phases read, so it has to come before them. A failed
        // ASSERT leaves the test, and the remaining rows are then not run.
        ASSERT_EQ(TzPlan::WorkingRange(memory, Range(c.range), c.option, &request.working), 0u);
        const TzPlan::Device device = DeviceOf(c);
        EXPECT_EQ(Describe(TzPlan::FirstPhase(device, request)), c.first);
        const TzPlan::MainPhase plan = TzPlan::Main(device, request);
        EXPECT_EQ(Describe(plan.steps), c.main);
        EXPECT_EQ(plan.outputChecksum, c.report);
    }
}

// The fixed configuration range of variant A is written on its own ahead of
// the user keys when every piece holds data and option 800 is present, and
// again with the whole of the configuration.
TEST_F(PlanTest, FixedConfigurationRangeIsWrittenEarlyAndWithTheConfiguration)
{
    const Case cases[] = {
        {"early write, then the whole configuration", Engine::LYXTZ, 40, {}, 0x30, 0,
         [](HexBuffer& i) {
             // Fills 80-9F of the area, which covers the fixed range 8C-93 completely. Together
             // with option 800 this brings the early write. No ERASE line is expected although the
             // mask 0x30 erases ahead of flash data elsewhere, because the area has no erase unit.
             Fill(i, 0x27030080, 0x20);
             i.SetOption(800, std::vector<u8>(4, 1));
         },
         {{0x27030000, 0x270300FF}}, {},
         {"WRITE 2703008C-27030093", "WRITE 27030080-2703009F", "VERIFY 27030080-2703009F"}},
        {"no certificate: one configuration write", Engine::LYXTZ, 40, {}, 0x30, 0,
         [](HexBuffer& i) { Fill(i, 0x27030080, 0x20); }, {{0x27030000, 0x270300FF}}, {},
         {"WRITE 27030080-2703009F", "VERIFY 27030080-2703009F"}},
        {"a blank piece of the range: one configuration write", Engine::LYXTZ, 40, {}, 0x30, 0,
         [](HexBuffer& i) {
             // Data lies at 80-87 and 94-9B, so 8C-93 stays blank. Option 800 is present here,
             // which leaves the blank range as the one reason for the missing early write.
             Fill(i, 0x27030080, 0x8);
             Fill(i, 0x27030094, 0x8);
             i.SetOption(800, std::vector<u8>(4, 1));
         },
         {{0x27030000, 0x270300FF}}, {},
         {"WRITE 27030080-27030087 27030094-2703009B", "VERIFY 27030080-27030087 27030094-2703009B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexBuffer image;
        c.image(image);
        TzPlan::Request request{c.mask, &image, {}, 0, c.option};
        ASSERT_EQ(TzPlan::WorkingRange(memory, Range(c.range), 0, &request.working), 0u);
        EXPECT_EQ(Describe(TzPlan::Main(DeviceOf(c), request).steps), c.main);
    }
}

// Loads a secure image and then adds plain data, configuration data and a state request. The
// expected plan has the SFW step between two option writes, and no WRITE, WSTATE or verify line.
TEST_F(PlanTest, SecureImageGetsNoDataConfigurationOrState)
{
    HexBuffer image;
    // A recognisable start padded with zeros to 188 bytes. The sum is kept in its parts, and the
    // load below must accept the result before the plan is of any interest.
    const std::vector<u8> file = [] {
        std::vector<u8> f = {'s', 'f', 'p', 'r', 0, 2, 0, 0};
        f.resize(92 + 60 + 4 + 28 + 4, 0);
        return f;
    }();
    ASSERT_EQ(image.LoadFileFromMemory(file.data(), static_cast<u32>(file.size()), 0), 0u);
    // The block holding this data is still erased, as 0-1FFF, but no WRITE may follow for it or
    // for the configuration bytes set next.
    Fill(image, 0x100, 0x10);
    Fill(image, 0x27030080, 0x20);
    image.SetOption(112, u32{7});
    // Options 32 and 560 go out in different steps: the write before SFW lists 256, 32 and 1280
    // with mode 3, and the one after it repeats them and adds the group of 560 with mode 2.
    image.SetOption(32, u32{0x400000});
    image.SetOption(560, u32{1});
    const Case c{"", Engine::LYXTZ, 44, {0, 128, 8, 0, 0}, 0x130, 0, nullptr, {}, {}, {}};
    TzPlan::Request request{0x130, &image, {}, 0, 0};
    ASSERT_EQ(TzPlan::WorkingRange(memory, Range({{0, 0x1FFFF}}), 0, &request.working), 0u);
    EXPECT_EQ(Describe(TzPlan::Main(DeviceOf(c), request).steps), (std::vector<std::string>{"ERASE 0-1FFF", "WO 256 32 1280 m3", "SFW",
                                                              "WO 256 32 1280 560 544 1553 1554 m2"}));
}

// Feeds ranges straight to RemoveInaccessible, with no request or plan around it. The same
// boundary cuts from opposite sides in a region and its alias, so the rows come in pairs.
TEST_F(PlanTest, BoundariesHideMemory)
{
    // A row whose expected text is empty means that nothing of the range is left. For code 42 a
    // boundary of 32 KiB is 0x8000, giving 0-7FFF and, in the alias, 10008000 onwards. For ORVPZ
    // it is taken from the area's end: 0x1FFFF - 0x8000 = 0x17FFF. A boundary of 0xFFFF KiB is
    // 0x3FFFC00, larger than the area, so an unsigned subtraction from the end would wrap around
    // and the expected result is an empty range.
    struct FilterCase {
        const char* name;
        Engine engine;
        u32 code;
        std::vector<u16> boundary;
        std::vector<Address> in;
        std::string out;
    } cases[] = {
        {"A 42: secure code flash keeps its first 32 KiB", Engine::LYXTZ, 42, {0, 32, 0, 0, 0}, {{0, 0x1FFFF}},
         " 0-7FFF"},
        {"A 42: the alias keeps the rest", Engine::LYXTZ, 42, {0, 32, 0, 0, 0}, {{0x10000000, 0x1001FFFF}},
         " 10008000-1001FFFF"},
        {"A 44: data flash by b2, boundary 0 hides it", Engine::LYXTZ, 44, {0, 32, 0, 0, 0},
         {{0x08000000, 0x08001FFF}}, ""},
        {"A 40: unchanged", Engine::LYXTZ, 40, {0, 32, 0, 0, 0}, {{0, 0x1FFFF}}, " 0-1FFFF"},
        {"A 42: configuration passes", Engine::LYXTZ, 42, {}, {{0x27030000, 0x270300FF}}, " 27030000-270300FF"},
        {"B 80: fixed base 0x04000000, outside it nothing", Engine::LYXTZ_B, 80, {0, 32, 0, 0, 0}, {{0, 0x1FFFF}},
         " 0-1FFFF"},
        {"B 80: alias from 0x14000000 + S", Engine::LYXTZ_B, 80, {0, 32, 0, 0, 0}, {{0x10000000, 0x1001FFFF}}, ""},
        {"B 43: unchanged", Engine::LYXTZ_B, 43, {}, {{0x10000000, 0x1001FFFF}}, " 10000000-1001FFFF"},
        {"PZ: code flash up to area end - C", Engine::ORVPZ, 50, {0, 32, 0, 0, 0}, {{0, 0x1FFFF}}, " 0-17FFF"},
        {"PZ: alias of code flash from area end - C + 1", Engine::ORVPZ, 50, {0, 32, 0, 0, 0},
         {{0x80000000, 0x8001FFFF}}, " 80018000-8001FFFF"},
        {"PZ: data flash from area start + D", Engine::ORVPZ, 50, {0, 0, 4, 0, 0}, {{0x08000000, 0x08001FFF}},
         " 8001000-8001FFF"},
        {"PZ: alias of data flash up to area start + D - 1", Engine::ORVPZ, 50, {0, 0, 4, 0, 0},
         {{0x88000000, 0x88001FFF}}, " 88000000-88000FFF"},
        {"PZ: a boundary past the area hides all without wrapping", Engine::ORVPZ, 50, {0, 0xFFFF, 0, 0, 0},
         {{0, 0x1FFFF}}, ""},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Case device{"", c.engine, c.code, c.boundary, 0, 0, nullptr, {}, {}, {}};
        EXPECT_EQ(Describe(TzPlan::RemoveInaccessible(DeviceOf(device), Range(c.in))), c.out);
    }
}

TEST_F(PlanTest, TheRangeIsCheckedAndOnlyTheEraseOfTheRangeIsFiltered)
{
    HexBuffer image;
    // Lies above the 32 KiB boundary used below, so the filter would remove it wherever it
    // applied.
    Fill(image, 0x9000, 0x10);
    TzPlan::Request request{0x30, &image, {}, 0, 0};

    // Clears the stored result, so the later GetResult check can only see a code set by
    // WorkingRange.
    SetResult(0);
    // Starts in code flash and ends in data flash, crossing the unmapped gap after 0x1FFFF.
    EXPECT_EQ(TzPlan::WorkingRange(memory, Range({{0x1F000, 0x08000FFF}}), 0, &request.working),
              qvlerr::INVALID_ADDRESS);
    EXPECT_EQ(GetResult(), qvlerr::INVALID_ADDRESS);

    // Write and verify lists and the erase derived from the data keep what
    // the boundaries hide; only the range erase is filtered.
    ASSERT_EQ(TzPlan::WorkingRange(memory, Range({{0, 0x1FFFF}}), 0, &request.working), 0u);
    const Case hidden{"", Engine::LYXTZ, 42, {0, 32, 0, 0, 0}, 0, 0, nullptr, {}, {}, {}};
    // 0x9000 is beyond the visible 0-7FFF, yet its erase block 8000-9FFF, its write and its verify
    // all remain.
    EXPECT_EQ(Describe(TzPlan::Main(DeviceOf(hidden), request).steps),
              (std::vector<std::string>{"ERASE 8000-9FFF", "WRITE 9000-907F", "VERIFY 9000-907F"}));
    // Keeps the working range 0-1FFFF and changes just the operation. The erase of the range
    // itself is now cut at 0x8000.
    request.mask = 0x4;
    EXPECT_EQ(Describe(TzPlan::Main(DeviceOf(hidden), request).steps), (std::vector<std::string>{"ERASE 0-7FFF"}));
}

}  // namespace
