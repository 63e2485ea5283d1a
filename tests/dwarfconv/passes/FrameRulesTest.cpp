/*
 * Runs short call frame instruction streams through rewriteCfaInstructions and compares the
 * resulting bytes. The helper looks up a machine's rules with frameMachine, replaces their data
 * alignment and returns the bytes with the completeness flag and the return register. The tests
 * cover renumbered registers, corrected offsets and dropped instructions, and what is left in the
 * output when a rewrite stops early.
 */
#include "passes/FrameRules.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

constexpr uint16_t ARM = 40, ORV = 173, PYK = 197, OTHER = 42;

struct Rewritten {
    bool complete;
    std::vector<uint8_t> bytes;
    uint32_t returnRegister;
};

// With the default data alignment of 1 a factored offset equals its byte value, so a machine's
// correction shows directly in the expected bytes.
Rewritten rewrite(uint16_t machine, std::vector<uint8_t> in, uint32_t returnRegister = 17, int32_t dataAlignment = 1)
{
    ByteCursor cursor(in.data(), int32_t(in.size()), false);
    Rewritten r{false, {}, returnRegister};
    FrameMachine m = frameMachine(machine);
    m.dataAlignment = dataAlignment;
    r.complete = rewriteCfaInstructions(cursor, m, r.bytes, r.returnRegister);
    return r;
}

TEST(FrameRulesTest, InstructionsPerMachine)
{
    struct Case {
        const char* what;
        uint16_t machine;
        std::vector<uint8_t> in, out;
    };
    // An opcode with top bits 10 saves the register in its low six bits: PYK's 0x88 0x02, r8 at 2,
    // becomes 0xA5 0x06, register 37 at 6. The save offset rises by 4 because the CFA offset falls
    // by 4, which keeps the slot's address. Dropping a same_value depends on earlier instructions:
    // 0x0C 0x0D made r13 the CFA register.
    const Case cases[] = {
        // The CFA offset is not factored and stays so; only the correction applies.
        {"ORV def_cfa r0 4", ORV, {0x0C, 0x00, 0x04}, {0x0C, 0x00, 0x03}},
        {"ORV offset r6 2", ORV, {0x86, 0x02}, {0x86, 0x03}},
        {"PYK offset r8 2", PYK, {0x88, 0x02}, {0xA5, 0x06}},
        {"PYK offset r5 0", PYK, {0x85, 0x00}, {0x80 + 34, 0x04}},
        // The frames' table ends at register 8.
        {"PYK restore_extended r9", PYK, {0x06, 9}, {0x06, 9}},
        {"PYK def_cfa_register r15", PYK, {0x0D, 15}, {0x0D, 15}},
        {"PYK def_cfa_offset 8", PYK, {0x0E, 0x08}, {0x0E, 0x04}},
        {"PYK same_value maps", PYK, {0x08, 0x04}, {0x08, 32}},
        // Offsets of 64 to 127 are unsigned, not negative.
        {"Arm def_cfa_offset 64", ARM, {0x0E, 0x40}, {0x0E, 0x40}},
        {"Arm offset r4 64", ARM, {0x84, 0x40}, {0x84, 0x40}},
        {"ORV offset_extended r70 3", ORV, {0x05, 70, 0x03}, {0x11, 70, 0x04}},
        {"other def_cfa_register 65", OTHER, {0x0D, 65}, {0x0D, 17}},
        {"other restore 66", OTHER, {0x06, 66}, {0x06, 42}},
        {"nops dropped", ARM, {0x00, 0x42, 0x00, 0x00}, {0x42}},
        {"advance_loc operands", ARM, {0x02, 0x10, 0x03, 0x01, 0x02, 0x04, 1, 2, 3, 4},
         {0x02, 0x10, 0x03, 0x01, 0x02, 0x04, 1, 2, 3, 4}},
        {"same_value of the CFA register dropped", ARM, {0x0C, 0x0D, 0x00, 0x08, 0x0D, 0x08, 0x04},
         {0x0C, 0x0D, 0x00, 0x08, 0x04}},
        {"remember and restore state", ARM, {0x0A, 0x0B}, {0x0A, 0x0B}},
    };
    for (const Case& c : cases) {
        const Rewritten r = rewrite(c.machine, c.in);
        EXPECT_TRUE(r.complete) << c.what;
        EXPECT_EQ(r.bytes, c.out) << c.what;
    }
}

TEST(FrameRulesTest, ACfaOffsetBelowZeroTakesTheFactoredSignedForm)
{
    // ORV's correction of -1 on an offset of 0, factor 1.
    EXPECT_EQ(rewrite(ORV, {0x0E, 0x00}).bytes, (std::vector<uint8_t>{0x13, 0x7F}));
    // PYK's -4 with a factor of -4: one factored unit.
    EXPECT_EQ(rewrite(PYK, {0x0C, 0x01, 0x00}, 17, -4).bytes, (std::vector<uint8_t>{0x12, 39, 0x01}));
    // Not a multiple of the factor: the rewrite stops before it.
    const Rewritten odd = rewrite(PYK, {0x42, 0x0E, 0x02}, 17, -3);
    // 2 - 4 gives -2, which -3 does not divide; the advance 0x42 was already written and stays.
    EXPECT_FALSE(odd.complete);
    EXPECT_EQ(odd.bytes, (std::vector<uint8_t>{0x42}));
}

TEST(FrameRulesTest, RegisterMoveOfTheReturnAddressIsDroppedOnOtherMachines)
{
    const Rewritten other = rewrite(OTHER, {0x09, 17, 66}, 17);
    EXPECT_TRUE(other.bytes.empty());
    // Register 66 maps to 42, as in the restore case above, and the new number comes back here
    // instead of in an instruction.
    EXPECT_EQ(other.returnRegister, 42u);

    const Rewritten orv = rewrite(ORV, {0x09, 17, 5}, 17);
    EXPECT_EQ(orv.bytes, (std::vector<uint8_t>{0x09, 17, 5}));
    EXPECT_EQ(orv.returnRegister, 17u);
}

TEST(FrameRulesTest, StopsBehindTheLastInstructionItCanCarry)
{
    struct Case {
        const char* what;
        uint16_t machine;
        std::vector<uint8_t> in, kept;
    };
    // The rewrite does not resume after a failure, so 0x43 behind the expression is lost too. A
    // cut instruction leaves none of its bytes: 0x84 lacks its offset, 0x04 has one of four
    // operand bytes.
    const Case cases[] = {
        {"expression opcode", ARM, {0x42, 0x0F, 0x01, 0x50, 0x43}, {0x42}},
        {"cut save offset", ARM, {0x42, 0x84}, {0x42}},
        {"cut operand", ARM, {0x42, 0x04, 0x01}, {0x42}},
    };
    for (const Case& c : cases) {
        const Rewritten r = rewrite(c.machine, c.in);
        EXPECT_FALSE(r.complete) << c.what;
        EXPECT_EQ(r.bytes, c.kept) << c.what;
    }
}

}  // namespace
}  // namespace dwc
