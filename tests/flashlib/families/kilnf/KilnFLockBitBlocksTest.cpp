/*
 * Checks how lock bits and OTP bits map to flash blocks when code flash 1 mixes two block sizes.
 * KilnFLockBitBlocks is first tested alone: it walks the areas of device.memory and returns the
 * address range of each bit in order. The later tests go through the option tasks, where Send
 * turns ranges into the 98-byte code the device receives and Receive turns a code back into
 * ranges. UseDevice must come first, since both the walk and the tasks rely on the areas it sets
 * up. Expected ranges come from Blocks, which computes them without the code under test.
 */
#include "KilnFTaskFixture.h"

#include "families/kilnf/KilnFLockBitBlocks.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"

namespace {

using namespace KilnFOption;

// Code flash 1 built of two block sizes: eight blocks of 8 KiB, then seven of
// 64 KiB. ZANT devices number them upward from the area's start; ORV devices
// keep code flash at the top of the address space and number downward.
class KilnFLockBitBlocksTest : public KilnFTaskFixture {
protected:
    static constexpr u32 SMALL = 0x2000, LARGE = 0x10000;
    // Eight blocks of 0x2000 fill 0x10000 and seven of 0x10000 fill 0x70000, together the 0x80000
    // bytes of either span.
    static constexpr u32 SMALL_COUNT = 8, LARGE_COUNT = 7, BLOCKS = SMALL_COUNT + LARGE_COUNT;
    static constexpr u32 ZANT_START = 0, ZANT_END = 0x7FFFF;
    static constexpr u32 ORV_START = 0xFFF80000, ORV_END = 0xFFFFFFFF;
    static inline const Bytes ZANT_OTP = {0x10, 0x02, 0x00, 0x40, 0x00, 0x22, 0x00, 0x00};

    struct Device {
        const char* name;
        bool orv;
        Address span;
    };
    static constexpr Device DEVICES[] = {{"ZANT", false, {ZANT_START, ZANT_END}}, {"ORV", true, {ORV_START, ORV_END}}};

    // The areas in the order the signature gives them: the small blocks first.
    void UseDevice(const Device& d)
    {
        // The loops switch devices within one test, so the areas of the device before have to go
        // first.
        device.memory = MemoryInfo();
        UseRecord(d.orv ? ORV_BLOCK_ERASE : ZANT_OTP);
        const u32 attribute = AREA_ATTR_LOCK_BITS | (d.orv ? AREA_ATTR_BLOCKS_FROM_TOP : 0);
        if (d.orv) {
            AddArea(AREA_CODE_FLASH_1, 0xFFFF0000, ORV_END, SMALL, 4, attribute);
            AddArea(AREA_CODE_FLASH_1, ORV_START, 0xFFFEFFFF, LARGE, 4, attribute);
        } else {
            AddArea(AREA_CODE_FLASH_1, ZANT_START, 0xFFFF, SMALL, 4, attribute);
            AddArea(AREA_CODE_FLASH_1, 0x10000, ZANT_END, LARGE, 4, attribute);
        }
        AddArea(AREA_USER_BOOT_1, BOOT, BOOT + BLOCK - 1, BLOCK, 4, 0);
    }

    // The device's blocks in bit order, written out by hand.
    static std::vector<Address> Blocks(const Device& d)
    {
        std::vector<Address> blocks;
        for (u32 n = 0; n < BLOCKS; ++n) {
            const u32 unit = n < SMALL_COUNT ? SMALL : LARGE;
            // Block 9 is the second large one: offset 0x10000 + 1 * 0x10000 = 0x20000. Counted
            // upward that is 0x20000..0x2FFFF; counted down from ORV_END it is
            // 0xFFFD0000..0xFFFDFFFF.
            const u32 offset = n < SMALL_COUNT ? n * SMALL : 0x10000 + (n - SMALL_COUNT) * LARGE;
            blocks.push_back(d.orv ? Address{ORV_END - offset - unit + 1, ORV_END - offset}
                                   : Address{offset, offset + unit - 1});
        }
        return blocks;
    }

    // The 98-byte code with the given bits of code flash 1 at 0.
    static Bytes CodeWith(std::initializer_list<u32> bits)
    {
        Bytes code(98, 0xFF);
        // A cleared bit marks a block, lowest bit of each byte first: bit 14 is byte 1, bit 6, and
        // gives 0xBF. The AND keeps bits cleared earlier in the same byte.
        for (u32 bit : bits) code[bit / 8] &= static_cast<u8>(~(1u << (bit % 8)));
        return code;
    }

    // Writes the ranges as lock bits or OTP to a device with nothing locked;
    // the code the device was sent.
    Bytes Send(u32 type, const std::vector<u32>& words)
    {
        const u8 get = type == OTP ? 0x2E : 0x23, set = type == OTP ? 0x2D : 0x22;
        Forget();
        sim.answers[get] = Bytes(98, 0xFF);
        HexBuffer image;
        image.SetOption(type, words);
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_EQ(Task_WriteOption_KilnF(image, false, type, false).Run(Session()), 0u) << GetResultInternalMessage();
        return sim.lastSet[set];
    }

    // Reads lock bits or OTP from a device that answers `code`; the ranges stored.
    std::vector<Address> Receive(u32 type, const Bytes& code)
    {
        Forget();
        sim.answers[type == OTP ? 0x2E : 0x23] = code;
        HexBuffer image;
        EXPECT_EQ(Task_ReadOption_KilnF(image, false, type, false).Run(Session()), 0u);
        const u32 size = image.GetOptionSize(type);
        // A stored range is two u32 words, so the size in bytes divided by 8 is the number of
        // ranges. When nothing is stored, the list is not asked for at all.
        return size == 0 ? std::vector<Address>{} : image.GetOption(type, static_cast<s32>(size / 8)).GetList();
    }

    static std::vector<u32> Types(const Device& d)
    {
        return d.orv ? std::vector<u32>{LOCK_BITS} : std::vector<u32>{LOCK_BITS, OTP};
    }
};

TEST_F(KilnFLockBitBlocksTest, EachBlockIsNumberedByItsOwnEraseUnit)
{
    for (const Device& d : DEVICES) {
        SCOPED_TRACE(d.name);
        UseDevice(d);
        // 518 is the number of bits on offer, far more than the 15 blocks, so here the walk has to
        // stop at the end of the span.
        const std::vector<Address> walked = KilnFLockBitBlocks(device.memory, d.span, 518);
        const std::vector<Address> expected = Blocks(d);
        ASSERT_EQ(walked.size(), expected.size());
        for (u32 n = 0; n < BLOCKS; ++n) {
            EXPECT_EQ(walked[n].start, expected[n].start) << n;
            EXPECT_EQ(walked[n].end, expected[n].end) << n;
        }
    }
}

TEST_F(KilnFLockBitBlocksTest, TheWalkEndsWhereNoWholeBlockIsLeft)
{
    struct Case {
        const char* name;
        bool fromTop;
        std::vector<std::tuple<u32, u32, u32>> areas;  // start, end, erase unit, in list order
        Address span;
        u32 limit;
        std::vector<Address> blocks;
    };
    // In the first two cases 0x1000 bytes remain after one block of 0x2000, too little for a
    // second. The third area holds 16 blocks but the limit allows 2. In the fourth the walk stops
    // at 0x4000 and does not resume behind the small area. In the last, going below the block at
    // address 0 would wrap a u32 round to 0xFFFFFFFF, so the walk must end there.
    const Case cases[] = {
        {"a part block at the end has no bit", false, {{0, 0x2FFF, 0x2000}}, {0, 0x2FFF}, 518, {{0, 0x1FFF}}},
        {"a part block at the bottom has no bit", true, {{0xFFFFD000, 0xFFFFFFFF, 0x2000}}, {0xFFFFD000, 0xFFFFFFFF},
         518, {{0xFFFFE000, 0xFFFFFFFF}}},
        {"no more blocks than bits", false, {{0, 0xFFFF, 0x1000}}, {0, 0xFFFF}, 2, {{0, 0xFFF}, {0x1000, 0x1FFF}}},
        // An area listed first takes its addresses; without an erase unit it ends the numbering.
        {"an address without an erase unit", false, {{0x4000, 0x403F, 0}, {0, 0xFFFF, 0x2000}}, {0, 0xFFFF}, 518,
         {{0, 0x1FFF}, {0x2000, 0x3FFF}}},
        {"the lowest block reaches address 0", true, {{0, 0x3FFF, 0x2000}}, {0, 0x3FFF}, 518,
         {{0x2000, 0x3FFF}, {0, 0x1FFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.memory = MemoryInfo();
        for (const auto& [start, end, unit] : c.areas) {
            // The attribute sets the direction of counting; without it the walk starts at the low
            // end of the span.
            AddArea(AREA_CODE_FLASH_1, start, end, unit, 4, c.fromTop ? AREA_ATTR_BLOCKS_FROM_TOP : 0);
        }
        const std::vector<Address> walked = KilnFLockBitBlocks(device.memory, c.span, c.limit);
        ASSERT_EQ(walked.size(), c.blocks.size());
        for (size_t n = 0; n < walked.size(); ++n) {
            EXPECT_EQ(walked[n].start, c.blocks[n].start) << n;
            EXPECT_EQ(walked[n].end, c.blocks[n].end) << n;
        }
    }
}

TEST_F(KilnFLockBitBlocksTest, EveryBlockIsLockedAndReadAtItsOwnAddresses)
{
    for (const Device& d : DEVICES) {
        UseDevice(d);
        const std::vector<Address> blocks = Blocks(d);
        for (u32 type : Types(d)) {
            for (u32 n = 0; n < BLOCKS; ++n) {
                // std::hex stays in effect for the rest of the message, so block 14 is shown as
                // "e".
                SCOPED_TRACE(::testing::Message() << d.name << " option " << std::hex << type << " block " << n);
                // One block at a time, in both directions, so a block numbered with the wrong size
                // or from the wrong end shows up at its own number.
                EXPECT_EQ(Send(type, {blocks[n].start, blocks[n].end}), CodeWith({n}));
                const std::vector<Address> back = Receive(type, CodeWith({n}));
                ASSERT_EQ(back.size(), 1u);
                EXPECT_EQ(back[0].start, blocks[n].start);
                EXPECT_EQ(back[0].end, blocks[n].end);
            }
        }
    }
}

TEST_F(KilnFLockBitBlocksTest, RangesOverBothBlockSizes)
{
    for (const Device& d : DEVICES) {
        UseDevice(d);
        const std::vector<Address> b = Blocks(d);
        struct Case {
            const char* name;
            Address range;
            std::initializer_list<u32> bits;
        };
        // Ranges are given low to high, so on ORV devices the higher block number comes first.
        const Case cases[] = {
            {"the whole area", {d.span.start, d.span.end}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
            {"the last small and the first large block",
             d.orv ? Address{b[8].start, b[7].end} : Address{b[7].start, b[8].end},
             {7, 8}},
            {"every large block", d.orv ? Address{b[14].start, b[8].end} : Address{b[8].start, b[14].end},
             {8, 9, 10, 11, 12, 13, 14}},
        };
        for (u32 type : Types(d)) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << d.name << " option " << std::hex << type << ": " << c.name);
                const Bytes code = CodeWith(c.bits);
                EXPECT_EQ(Send(type, {c.range.start, c.range.end}), code);
                const std::vector<Address> back = Receive(type, code);
                // Neighbouring blocks come back joined into one range, even across the change of
                // block size.
                ASSERT_EQ(back.size(), 1u);
                EXPECT_EQ(back[0].start, c.range.start);
                EXPECT_EQ(back[0].end, c.range.end);
            }
        }
    }
}

TEST_F(KilnFLockBitBlocksTest, ABitPastTheLastBlockReportsNothing)
{
    for (const Device& d : DEVICES) {
        UseDevice(d);
        for (u32 type : Types(d)) {
            SCOPED_TRACE(::testing::Message() << d.name << " option " << std::hex << type);
            // Bit 15 is the first without a block and bit 517 the last of the 518; neither may
            // turn into an address range.
            EXPECT_TRUE(Receive(type, CodeWith({BLOCKS, 517})).empty());
            // Beside it the user boot area keeps its own bit.
            Bytes code = CodeWith({BLOCKS});
            // Clears the lowest bit of the last byte, bit 776 of the code, well outside the 518
            // bits of code flash 1.
            code[97] = 0xFE;
            const std::vector<Address> back = Receive(type, code);
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0].start, BOOT);
        }
    }
}

}  // namespace
