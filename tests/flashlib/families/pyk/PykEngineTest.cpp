/*
 * Drives the engine through connect, checksum, blank check, write, verify and option calls against
 * a simulated device, then checks the plan functions and address helpers on their own. An engine
 * test normally prepares the simulator, connects, fills the shared image, makes one call, and
 * judges it by the result code, the simulated memory and the log of command codes. The simulator
 * must be configured before the connect, because the engine takes the device's identity from it at
 * that point. The log is cleared after the connect, so expected command lists hold only what the
 * call under test sent.
 */
#include <gtest/gtest.h>

#include <memory>

#include "families/pyk/PYKAreas.h"
#include "families/pyk/PYKPlan.h"
#include "families/pyk/Prot_PYK.h"
#include "families/pyk/Task_Option_PYK.h"
#include "families/pyk/UtilityPYK.h"
#include "flashlib/families/pyk/PykFixture.h"
#include "image/HexBuffer.h"

// Fields of the packed records are compared through unary '+', as values:
// a reference bound to them would be misaligned.

namespace {

// First address of the data flash; with the end set in SetUp it covers 0xF1000 to 0xF1FFF, 4 KiB.
constexpr u32 DATA = 0xF1000;

class PykEngineTest : public PykFixture {
protected:
    void SetUp() override
    {
        PykFixture::SetUp();
        sim.dataEnd = DATA + 0xFFF;
    }

    // Gives the simulator the geometry that belongs to the device code before the engine asks for
    // it: codes 0x06 and 0x0B erase in 1024 bytes, the others in 2048, and 0x0A and 0x0D use the
    // type C protection commands. A new code needs its entry here, or simulator and engine would
    // disagree on block sizes.
    void Connect(u8 code = 0x06)
    {
        sim.deviceCode = {0x10, 0x00, code};
        sim.eraseUnit = code == 0x06 || code == 0x0B ? 1024 : 2048;
        sim.protectionC = code == 0x0A || code == 0x0D;
        engine = std::make_unique<Prot_PYK>(Session());
        ASSERT_EQ(engine->Connect(1, 500000, 0, nullptr), 0u) << std::hex << GetResult();
        sim.commands.clear();
    }

    // Neighbouring bytes differ by 3 modulo 256, so data written to a shifted address does not
    // match: Fill(0x500, 0x400, 1) puts 1 at 0x500 and 4 at 0x501.
    void Fill(u32 start, u32 count, u8 seed)
    {
        std::vector<u8> bytes(count);
        for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(seed + i * 3);
        image.SetData(start, count, bytes.data(), 0);
    }

    std::unique_ptr<Prot_PYK> engine;
    HexBuffer image;
};

TEST_F(PykEngineTest, ConnectRefusesOtherModesAndAddsTheConfigurationArea)
{
    engine = std::make_unique<Prot_PYK>(Session());
    // The mode is checked before the link is used, which is why no frame may have been sent.
    EXPECT_EQ(engine->Connect(3, 500000, 0, nullptr), 0xE2000001u);
    EXPECT_TRUE(link.frames.empty());
    Connect();
    EXPECT_TRUE(device.IsLoadCompleted());
    const auto config = device.memory.GetAreaInfo(PYK_CONFIG_START);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->size, 0x60u);
    EXPECT_EQ(config->attribute, AREA_ATTR_INTERNAL);
    // The two counted areas are code and data flash; the configuration area carries the internal
    // attribute and stays out of the visible count.
    EXPECT_EQ(device.memory.GetVisibleAreaCount(), 2u);
}

TEST_F(PykEngineTest, FinishSetupAppendsItsBlockBesideTheInternalAreasDescribed)
{
    // No connect here: the area list then holds just the one entry added by hand, and its order
    // after FinishSetup shows that the block is appended and not put in its place.
    engine = std::make_unique<Prot_PYK>(Session());
    tag_QVL_MemoryAreaInfo elsewhere = MemoryInfo::CreateMemoryArea(AREA_INTERNAL, 1);
    elsewhere.start = 0x0FF00000;
    elsewhere.size = 0x100;
    elsewhere.attribute = AREA_ATTR_INTERNAL;
    device.memory.AddArea(elsewhere);
    ASSERT_EQ(engine->FinishSetup(), 0u);
    const auto& areas = device.memory.GetAreas();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].start, 0x0FF00000u) << "the area described stays";
    EXPECT_EQ(areas[1].start, PYK_CONFIG_START);
    EXPECT_EQ(areas[1].size, 0x60u);
}

TEST_F(PykEngineTest, RatesDependOnTheLink)
{
    engine = std::make_unique<Prot_PYK>(Session());
    tag_QVL_BaudrateInfo info{};
    u32 rates[8] = {};
    ASSERT_EQ(engine->GetBaudrateInfo(&info, rates), 0u);
    EXPECT_EQ(+info.count, 1u);
    EXPECT_EQ(+info.highest, 115200u);
    EXPECT_EQ(rates[0], 115200u);
    // The tool is looked up at the time of the call, so changing it on the link is enough to get
    // the longer list from the same engine.
    link.tool = TOOL_VESKA;
    ASSERT_EQ(engine->GetBaudrateInfo(&info, rates), 0u);
    EXPECT_EQ(+info.count, 4u);
    EXPECT_EQ(+info.defaultRate, 500000u);
    EXPECT_EQ(+info.lowest, 115200u);
    EXPECT_EQ(rates[3], 1000000u);
}

TEST_F(PykEngineTest, DeviceInfoAnswers)
{
    Connect(0x0C);
    EXPECT_EQ(engine->GetDeviceInfo(3), 16u);
    EXPECT_EQ(engine->GetDeviceInfo(10), 1u);
    EXPECT_EQ(engine->GetDeviceInfo(11), 36u);
    EXPECT_EQ(engine->GetDeviceInfo(14), 1u);
    EXPECT_EQ(engine->GetDeviceInfo(902), 5u);
    EXPECT_EQ(engine->GetDeviceInfo(99), 0u);
    // The answers follow the device type at the time of the call: the same connected engine now
    // gives 0 for numbers it answered before, the value an unknown number such as 99 gets too.
    device.deviceType = 10;
    EXPECT_EQ(engine->GetDeviceInfo(3), 0u);
    EXPECT_EQ(engine->GetDeviceInfo(10), 0u);
}

TEST_F(PykEngineTest, ChecksumsInBothFormsAndTheirArgumentChecks)
{
    Connect();
    // One byte of 0x01 and 0xFFFF bytes of 0xFF sum to 0xFEFF01 + 1 = 0xFEFF02, so the additive
    // form gives 0xFF02 and the subtractive one 0x00FE; together they are 0 modulo 0x10000.
    sim.memory[0x10] = 0x01;
    u32 sub = 0, add = 0;
    ASSERT_EQ(engine->CheckSum(4, 1, 0, &sub), 0u);
    ASSERT_EQ(engine->CheckSum(32, 1, 0, &add), 0u);
    EXPECT_EQ((sub + add) & 0xFFFF, 0u);
    EXPECT_EQ(add, (0x01 + 0xFFFFu * 0xFF) & 0xFFFF);
    // Start and end address travel as three bytes each, low byte first: 0x000000 and 0x00FFFF.
    EXPECT_EQ(sim.commands.back().data, (Bytes{0, 0, 0, 0xFF, 0xFF, 0x00}));
    u32 sum = 0;
    EXPECT_EQ(engine->CheckSum(1, 1, 0, &sum), 0xE2000001u);
    EXPECT_EQ(engine->CheckSum(4, 2, 0, &sum), 0xE2000006u);
    // 0x100 to 0x1FF is a whole number of checksum units and passes; ending one byte earlier
    // breaks the unit. The last range is aligned at both ends but leaves the code flash, so
    // alignment alone is not enough.
    EXPECT_EQ(engine->RangeCheckSum(4, 0x100, 0x1FF, 0, &sum), 0u);
    EXPECT_EQ(engine->RangeCheckSum(4, 0x100, 0x1FE, 0, &sum), 0xE2000005u);
    EXPECT_EQ(engine->RangeCheckSum(4, 0xFF00, DATA + 0xFF, 0, &sum), 0xE2000005u) << "across an area border";
}

TEST_F(PykEngineTest, BlankCheckAnswersNotBlankAsAResult)
{
    Connect();
    // Starts at a value the call never returns, so a result that was not stored would show.
    u32 blank = 7;
    ASSERT_EQ(engine->BlankCheck(AREA_SELECT_ALL, 0, &blank), 0u);
    EXPECT_EQ(blank, 1u);
    EXPECT_EQ(sim.commands.size(), 2u) << "code and data flash";
    // A programmed byte is an answer and not an error: the call still returns 0 and reports it
    // through the output value alone.
    sim.memory[DATA + 5] = 0;
    ASSERT_EQ(engine->BlankCheck(AREA_SELECT_ALL, 0, &blank), 0u);
    EXPECT_EQ(blank, 0u);
    // The range stops at 0x3FE, one byte short of the block end 0x3FF, and is refused for its
    // alignment before blankness matters.
    EXPECT_EQ(engine->RangeBlankCheck(0, 0x3FE, 0, &blank), 0xE2000005u);
    EXPECT_EQ(engine->BlankCheck(0x100, 0, &blank), 0xE2000006u);
}

TEST_F(PykEngineTest, AnAreaWriteErasesWholeEraseBlocks)
{
    Connect(0x0C);  // write unit 1024, erase unit 2048
    // Both bytes lie outside the units to be written but inside the erase blocks 0x800-0xFFF and
    // 0x000-0x7FF. Erasing rounds out further than writing, so flash the image says nothing about
    // is lost, as the check of 0xF00 shows.
    sim.memory[0xF00] = 0x00;
    sim.memory[0x0FF] = 0x00;
    Fill(0x500, 0x400, 1);  // write units 0x400-0xBFF
    ASSERT_EQ(engine->Write(image, AREA_SELECT_MEMORY, 0), 0u) << std::hex << GetResult();
    EXPECT_EQ(sim.erased, (std::vector<u32>{0, 0x800}));
    EXPECT_EQ(sim.Read(0x500), 1);
    EXPECT_EQ(sim.Read(0xF00), 0xFF);
    EXPECT_EQ(Count(0xA1), 0u) << "no options in the image: no option task";
}

TEST_F(PykEngineTest, WriteWithoutEraseAndWithVerify)
{
    Connect();
    Fill(0, 0x400, 2);
    // Option 0x20 leaves out the erase and 0x10000 adds the verify, hence 0x40 and 0x13 without a
    // 0x22. The write succeeds because the fresh simulator is blank.
    ASSERT_EQ(engine->Write(image, AREA_CODE_FLASH_1, 0x20 | 0x10000), 0u);
    EXPECT_EQ(Commands(), (Bytes{0x40, 0x13}));
    EXPECT_EQ(engine->Verify(image, AREA_CODE_FLASH_1, 0), 0u);
    sim.memory[0x10] ^= 0xFF;
    EXPECT_EQ(engine->Verify(image, AREA_CODE_FLASH_1, 0), 0xE1000010u);
    HexBuffer empty;
    // An image without data for the area is an error, not a write that succeeds by doing nothing.
    EXPECT_EQ(engine->Write(empty, AREA_CODE_FLASH_1, 0), 0xE3000108u);
}

TEST_F(PykEngineTest, OptionsGoWithTheWholeDeviceOnlyOutsideTheDispatcher)
{
    Connect();
    Fill(0, 0x400, 2);
    image.SetOption(PYKOption::PROTECTION, PYKOption::FLAG_E);
    ASSERT_EQ(engine->Write(image, AREA_SELECT_ALL, 0), 0u);
    // The type A security data holds flags and window together, so it is read with 0xA1 before
    // 0xA0 writes it back. Options come after the flash has been erased and written.
    EXPECT_EQ(Commands(), (Bytes{0x22, 0x40, 0xA1, 0xA0}));
    sim = sim::PykSim();
    // The engine is not connected again, so the new simulator must be put past its mode byte by
    // hand.
    sim.modeByte = 0;
    sim.dataEnd = DATA + 0xFFF;
    device.deviceType = 10;
    ASSERT_EQ(engine->Write(image, AREA_SELECT_ALL, 0), 0u);
    // On device type 10 the whole-device selection drops the options silently and succeeds; asking
    // for the options alone is refused.
    EXPECT_EQ(Commands(), (Bytes{0x22, 0x40}));
    EXPECT_EQ(engine->Write(image, AREA_SELECT_OPTIONS, 0), 0xE2000006u);
}

TEST_F(PykEngineTest, OptionVerifyReadsBackUnlessAskedNotTo)
{
    Connect();
    image.SetOption(PYKOption::PROTECTION, PYKOption::FLAG_W);
    EXPECT_EQ(engine->Verify(image, AREA_SELECT_OPTIONS, 0), 0xE300010Bu);
    // A flag is set by clearing its bit: FLAG_W is bit 0x10, so 0xFF becomes 0xEF and the image
    // now matches.
    sim.securityA[0] = 0xEF;
    EXPECT_EQ(engine->Verify(image, AREA_SELECT_OPTIONS, 0), 0u);
    sim.commands.clear();
    // With the read-back switched off, an options-only verify has nothing left to do and reports
    // that as an error without sending a command.
    EXPECT_EQ(engine->Verify(image, AREA_SELECT_OPTIONS, OPT_NO_OPTION_VERIFY), 0xE3000108u);
    EXPECT_TRUE(sim.commands.empty());
}

TEST_F(PykEngineTest, ADeviceOptionWriteWithSerialProgrammingOffRunsTheDisableLast)
{
    Connect(0x0A);
    image.SetOption(PYKOption::PROTECTION, PYKOption::FLAG_E | PYKOption::FLAG_SPD);
    ASSERT_EQ(engine->WriteDeviceOption(image, PYKOption::SELECT_PROTECTION, 0), 0u);
    // The first 0xA0 writes the erase flag, 0xA1 reads it back, and the second 0xA0 turns serial
    // programming off. The device answers nothing after that, so the read-back cannot come later.
    EXPECT_EQ(Commands(), (Bytes{0xA0, 0xA1, 0xA0}));
    EXPECT_TRUE(sim.silent);
}

TEST_F(PykEngineTest, ReadAndVerifyDeviceOptions)
{
    Connect();
    // Bytes 2-3 and 4-5 are the first and last window block, low byte first. With 1024-byte
    // blocks, block 1 starts at 0x400 and block 2 ends at 2 x 0x400 + 0x3FF = 0xBFF.
    sim.securityA = {0xFB, 0xFF, 0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF};
    HexBuffer read;
    ASSERT_EQ(engine->Read(read, AREA_SELECT_OPTIONS, 0), 0u);
    EXPECT_EQ(read.GetOptionDataUIntArray(PYKOption::WINDOW), (std::vector<u32>{0x400, 0xBFF}));
    EXPECT_EQ(engine->Read(read, AREA_CODE_FLASH_1, 0), 0xE2000006u);
    HexBuffer expected;
    expected.SetOption(PYKOption::WINDOW, std::vector<u32>{0x400, 0xBFF});
    EXPECT_EQ(engine->VerifyDeviceOption(expected, PYKOption::SELECT_WINDOW, 0), 0u);
    expected.SetOption(PYKOption::WINDOW, std::vector<u32>{0x400, 0xFFF});
    EXPECT_EQ(engine->VerifyDeviceOption(expected, PYKOption::SELECT_WINDOW, 0), 0xE300010Bu);
}

TEST_F(PykEngineTest, TheCombinedProcedure)
{
    Connect();
    const AddressRange none;
    EXPECT_EQ(engine->AutoProcedure(0, image, none, 4, 0), 0xE3000110u);
    Fill(0x400, 0x400, 5);
    // Lies in the given range but outside the image data at 0x400-0x7FF, so it becomes 0xFF only
    // if the erase follows the range and not the image.
    sim.memory[0x2000] = 0;
    const AddressRange code = Ranges({{0, 0xFFFF}});
    ASSERT_EQ(engine->AutoProcedure(0x11, image, code, 4, 0), 0u);
    EXPECT_EQ(sim.Read(0x2000), 0xFF) << "everything erased first";
    EXPECT_EQ(Count(0xA2), 1u);
    sim.commands.clear();
    // Back to blank flash: without an erase, a write over programmed bytes would fail.
    sim.memory.clear();
    ASSERT_EQ(engine->AutoProcedure(0x11, image, code, 4, 0x20), 0u);
    EXPECT_EQ(Count(0x22), 0u) << "no erase with option 0x20";
}

TEST_F(PykEngineTest, TheConfigurationBlockOfAConsolidatedImage)
{
    // The two lowest bits change places and 0x10 stays: 0x01 gives 0x2, 0x02 gives 0x1, and 0x13
    // maps to itself.
    const struct {
        u8 byte;
        u32 flags;
    } cases[] = {{0x01, 0x2}, {0x02, 0x1}, {0x10, 0x10}, {0x13, 0x13}, {0x00, 0}};
    for (const auto& c : cases) {
        HexBuffer rom;
        rom.SetData(PYK_CONFIG_START, 1, &c.byte, 0);
        // Only the low 11 bits are the block number: 0xF801 gives block 1, start 0x400, and 0x0805
        // gives block 5, end 5 x 0x400 + 0x3FF = 0x17FF.
        const Bytes window = {0x01, 0xF8, 0, 0, 0x05, 0x08};  // start 0xF801 & 0x7FF, end 0x0805 & 0x7FF
        rom.SetData(PYK_CONFIG_START + 0x0C, 2, window.data(), 0);
        rom.SetData(PYK_CONFIG_START + 0x10, 2, window.data() + 4, 0);
        HexBuffer options;
        ASSERT_EQ(Prot_PYK::_GetOptionFromConfig(rom, options), 0u);
        // Preset so that the last case proves a stored 0; a missing option would leave 0xFFFF.
        u32 flags = 0xFFFF;
        options.GetOption(PYKOption::PROTECTION, flags);
        EXPECT_EQ(flags, c.flags) << int(c.byte);
        EXPECT_EQ(options.GetOptionDataUIntArray(PYKOption::WINDOW), (std::vector<u32>{0x400, 0x17FF}));
    }
}

// Plans of write and verify, as the engine queues them.
TEST(PykPlanTest, PlansOfAreaAndRangeWrites)
{
    // Write unit 1024 and erase unit 2048: data at 0x900-0x9FF rounds out to 0x800-0xBFF for the
    // write and 0x800-0xFFF for the erase.
    MemoryInfo memory = PYKFramedAreas(3, MemoryInfo{}, {0x0C, 5, 1024, 2048, 160}, 0xFFFF, DATA + 0xFFF);
    HexBuffer image;
    const std::vector<u8> data(0x100, 0x33);
    image.SetData(0x900, 0x100, data.data(), 0);
    auto span = [](const AddressRange& r) {
        std::vector<std::pair<u32, u32>> v;
        for (const Address& a : r.GetList()) v.push_back({a.start, a.end});
        return v;
    };
    // One plan serves several calls, so planning has to replace earlier contents: the second call
    // must leave the erase list empty although the first filled it.
    PYKWritePlan plan;
    ASSERT_EQ(PlanPYKWriteAndVerify(memory, 3, image, AREA_SELECT_MEMORY, true, true, 0, &plan), 0u);
    EXPECT_EQ(span(plan.erase), (std::vector<std::pair<u32, u32>>{{0x800, 0xFFF}}));
    EXPECT_EQ(span(plan.write), (std::vector<std::pair<u32, u32>>{{0x800, 0xBFF}}));
    EXPECT_EQ(span(plan.verify), span(plan.write));
    EXPECT_FALSE(plan.writeOptions);

    ASSERT_EQ(PlanPYKWriteAndVerify(memory, 3, image, AREA_SELECT_ALL, false, true, OPT_COMPARE_ALL, &plan), 0u);
    EXPECT_TRUE(plan.erase.IsEmpty());
    EXPECT_TRUE(plan.readBackOptions && plan.compareAll);

    AddressRange range;
    // Runs past the code flash's end at 0xFFFF and one byte into the data flash, so it belongs to
    // no single area.
    range.AddTail(0xF000, DATA);
    EXPECT_EQ(PlanPYKRangeWriteAndVerify(memory, image, range, true, false, 0, &plan), 0xE2000005u);
    AddressRange empty;
    empty.AddTail(DATA, DATA + 0xFF);
    EXPECT_EQ(PlanPYKRangeWriteAndVerify(memory, image, empty, true, false, 0, &plan), 0xE3000108u);
    AddressRange whole;
    whole.AddTail(0, 0xFFFF);
    // Option 0x40 overrules the erase argument, which is true here. The write list still shrinks
    // from the whole range to the one unit that holds image data.
    ASSERT_EQ(PlanPYKRangeWriteAndVerify(memory, image, whole, true, false, 0x40, &plan), 0u);
    EXPECT_TRUE(plan.erase.IsEmpty());
    EXPECT_EQ(span(plan.write), (std::vector<std::pair<u32, u32>>{{0x800, 0xBFF}}));
}

TEST(PykPlanTest, EraseBlocksAreListedWithoutWrapping)
{
    std::vector<PYKEraseBlock> blocks;
    // The block after 0xFFFFFC00 would start at 0x100000000, which is 0 in 32 bits; a loop that
    // just compares the next address with the end would never stop.
    UtilityPYK::GetEraseAddress(0xFFFFF800, 0xFFFFFFFF, 0x400, blocks);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].address, 0xFFFFFC00u);
    // The division rounds up, 51 / 4 = 12.75 to 13, so the wait is not shorter than asked for.
    EXPECT_EQ(UtilityPYK::Wait(51, 4), 13u);
    EXPECT_EQ(UtilityPYK::Wait(51, 0), 51u) << "no division by a frequency of 0";
}

}  // namespace
