/*
 * Builds small .debug_frame sections byte by byte, runs DebugFrameSection::convert() over them and
 * compares the result with bytes worked out by hand. The helpers append records to one vector, so
 * a record's offset is the vector's size just before the call, and an FDE names its CIE by that
 * offset. Conversion can shorten records, so offsets in the output are counted afresh. Input that
 * cannot be converted must print its reason and leave no output.
 */
#include "passes/DebugFrameSection.h"

#include <gtest/gtest.h>

#include "core/Endian.h"
#include "dwarfconv/support/SectionBytes.h"

namespace dwc {
namespace {

using test::put32;

// A GNU Arm CIE: version 1, no augmentation, factors 2 and -4, return
// address r14, DW_CFA_def_cfa r13 0.
void armCie(std::vector<uint8_t>& b)
{
    put32(b, 12);
    put32(b, 0xFFFFFFFF);
    for (uint8_t x : {1, 0, 2, 0x7C, 14, 0x0C, 13, 0}) b.push_back(x);
}

// The length does not count its own 4 bytes: 12 for the CIE pointer, start address and range, plus
// the instructions. With 8 instruction bytes the length is 20 and the whole record takes 24 bytes.
void fde(std::vector<uint8_t>& b, uint32_t cie, std::vector<uint8_t> instructions)
{
    put32(b, uint32_t(12 + instructions.size()));
    put32(b, cie);
    put32(b, 0x8000);
    put32(b, 0x20);
    b.insert(b.end(), instructions.begin(), instructions.end());
}

TEST(DebugFrameSectionTest, ArmRecordsKeepTheirRulesAndOrder)
{
    std::vector<uint8_t> in;
    armCie(in);
    // def_cfa_offset 8, offset r14 1, three nops: padded again.
    fde(in, 0, {0x42, 0x0E, 0x08, 0x8E, 0x01, 0x00, 0x00, 0x00});
    DebugFrameSection frame(test::headerOver(in), test::imageOver(in), 1, 40);
    ASSERT_TRUE(frame.convert());

    std::vector<uint8_t> want;
    put32(want, 12);
    put32(want, 0xFFFFFFFF);
    // Of the CIE only the version byte changes, from 1 to 3.
    for (uint8_t x : {3, 0, 2, 0x7C, 14, 0x0C, 13, 0}) want.push_back(x);
    fde(want, 0, {0x42, 0x0E, 0x08, 0x8E, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(test::outputOf(frame), want);
}

TEST(DebugFrameSectionTest, FdesPointAtTheirCiesNewOffsets)
{
    // CIE, FDE, a second CIE whose nops shrink the first FDE... the FDE after
    // it must follow its own CIE.
    std::vector<uint8_t> in;
    armCie(in);
    fde(in, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // shrinks by 8
    // The first CIE takes 16 bytes and its FDE 24, so this is 40. Once that FDE loses its 8 nops,
    // the second CIE lies at 32.
    const uint32_t second = uint32_t(in.size());
    armCie(in);
    fde(in, second, {0x42, 0x00, 0x00, 0x00});
    DebugFrameSection frame(test::headerOver(in), test::imageOver(in), 1, 40);
    ASSERT_TRUE(frame.convert());
    const std::vector<uint8_t> out = test::outputOf(frame);
    ASSERT_EQ(out.size(), in.size() - 8);
    const size_t lastFde = 16 + 16 + 16;
    EXPECT_EQ(out[lastFde + 4], second - 8);
    EXPECT_EQ(out[lastFde], 16);  // length: 12 + one instruction padded to 4
}

TEST(DebugFrameSectionTest, ARecordThatCannotBeRebuiltIsAnInputErrorThatSaysWhy)
{
    struct Case {
        const char* what;
        uint32_t cieLength, ciePointer;
        const char* printed;
    } cases[] = {
        {"an FDE that names no CIE", 12, 4, "Error, the call frame FDE at offset 0x10 names no CIE (0x4)\n"},
        {"a CIE that runs past the end", 40, 0,
         "Error, the call frame record at offset 0x0 runs past the end of .debug_frame\n"},
        {"a CIE of 64-bit DWARF", 0xFFFFFFFF, 0,
         "Error, the call frame record at offset 0x0 of .debug_frame is of 64-bit DWARF, which the converter does "
         "not read\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> in;
        armCie(in);
        // Only the first record's length is replaced. A length of 40 needs 44 bytes where the
        // section has 36; a CIE pointer of 4 falls inside the CIE, not on its start.
        store32(in.data(), c.cieLength, false);
        fde(in, c.ciePointer, {0x42, 0x00, 0x00, 0x00});
        DebugFrameSection frame(test::headerOver(in), test::imageOver(in), 1, 40);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(frame.convert()) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        EXPECT_FALSE(frame.hasOwnOutput()) << c.what;
    }
}

TEST(DebugFrameSectionTest, ACieTakesTheReturnRegisterItsInstructionsMoveTo)
{
    // Machine 42: DW_CFA_register r17 r66 leaves the CIE; its return-address
    // column becomes 42.
    std::vector<uint8_t> in;
    put32(in, 12);
    put32(in, 0xFFFFFFFF);
    for (uint8_t x : {1, 0, 1, 0x7C, 17, 0x09, 17, 66}) in.push_back(x);
    DebugFrameSection frame(test::headerOver(in), test::imageOver(in), 1, 42);
    ASSERT_TRUE(frame.convert());
    const std::vector<uint8_t> out = test::outputOf(frame);
    ASSERT_EQ(out.size(), 16u);
    // The return-address column follows the 8 bytes of length and id and four single-byte fields.
    // The register instruction behind it is gone, and nops pad the 13 bytes left back to 16.
    EXPECT_EQ(out[12], 42);
    EXPECT_EQ(out[13], 0);
}

}  // namespace
}  // namespace dwc
