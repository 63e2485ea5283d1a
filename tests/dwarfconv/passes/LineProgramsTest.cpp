#include "passes/LinePrograms.h"

#include <gtest/gtest.h>

#include "dwarfconv/support/SectionBytes.h"
#include "passes/DebugLineSection.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// A program, little-endian: minimum_instruction_length 1, from version 4
// on maxOps operations per instruction, default_is_stmt 0, line_base -3,
// line_range 12, opcode_base 10, no directories or files, then the opcodes.
Bytes program(const Bytes& opcodes, uint16_t version = 2, uint8_t maxOps = 1)
{
    Bytes header = {uint8_t(version), 0, 0, 0, 0, 0, 1};
    if (version >= 4) header.push_back(maxOps);
    header.insert(header.end(), {0, uint8_t(-3), 12, 10, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0});
    // header_length counts from behind itself.
    header[2] = uint8_t(header.size() - 6);
    Bytes p;
    test::put32(p, uint32_t(header.size() + opcodes.size()));
    p.insert(p.end(), header.begin(), header.end());
    p.insert(p.end(), opcodes.begin(), opcodes.end());
    return p;
}

Bytes opcodesOf(const Bytes& p)
{
    return Bytes(p.begin() + 10 + p[6], p.end());
}

const Bytes SET_0x100 = {0x00, 0x05, 0x02, 0x00, 0x01, 0x00, 0x00};
const Bytes END = {0x00, 0x01, 0x01};

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(LineProgramsTest, LineZeroRowsMergeIntoTheNextRow)
{
    struct Case {
        const char* what;
        Bytes in, out;
    };
    // Rows of line 0 and 1 in turn, two bytes apart: each pair one row.
    Bytes pairs = {0x01}, merged = {0x01};
    for (int k = 0; k < 1000; ++k) {
        pairs.insert(pairs.end(), {0x03, 0x7f, 0x01, 38});
        merged.push_back(37);
    }
    const Case cases[] = {
        // Special 36 (+2, line 0) and 54 (+3, line 5): one special 77 (+5, +4).
        {"special opcode", join({SET_0x100, {0x01, 36, 54}, END}), join({SET_0x100, {0x01, 77}, END})},
        // Line +30 does not fit a special opcode.
        {"advance form", join({SET_0x100, {0x01, 36, 0x03, 31, 0x02, 3, 0x01}, END}),
         join({SET_0x100, {0x01, 0x02, 5, 0x03, 30, 0x01}, END})},
        // A file change in the stretch stays before the new row.
        {"set_file kept", join({SET_0x100, {0x01, 36, 0x04, 2, 54}, END}),
         join({SET_0x100, {0x01, 0x04, 2, 77}, END})},
        // The sequence ends in the stretch: only its address move stays; the
        // next sequence starts at line 1 again (special 26: +1, line 2).
        {"end in stretch", join({SET_0x100, {0x01, 36, 0x02, 4}, END, SET_0x100, {26}, END}),
         join({SET_0x100, {0x01, 0x02, 6}, END, SET_0x100, {26}, END})},
        {"no line 0", join({SET_0x100, {0x01, 26, 0x02, 3, 0x01}, END}),
         join({SET_0x100, {0x01, 26, 0x02, 3, 0x01}, END})},
        // After the first merge (77: line 5 at +5) line -5 and a row at line
        // 0, then 26 (+1, line 1): a line move of -4, in the advance form.
        {"stretches back to back", join({SET_0x100, {0x01, 36, 54, 0x03, 0x7b, 0x01, 26}, END}),
         join({SET_0x100, {0x01, 77, 0x02, 1, 0x03, 0x7c, 0x01}, END})},
        // No row yet: the stretch starts at the row of line 0, after the line
        // move that made it.
        {"line 0 before any row", join({SET_0x100, {0x03, 0x7f, 0x01, 26}, END}),
         join({SET_0x100, {0x03, 0x7f, 26}, END})},
        {"many pairs", join({SET_0x100, pairs, END}), join({SET_0x100, merged, END})},
    };
    for (const Case& c : cases) {
        Bytes p = program(c.in);
        const size_t before = p.size();
        dropLineZeroRows(p, false);
        EXPECT_EQ(opcodesOf(p), c.out) << c.what;
        EXPECT_EQ(p.size(), before - c.in.size() + c.out.size()) << c.what;
        EXPECT_EQ(p[0], uint8_t(p.size() - 4)) << c.what;
    }
}

TEST(LineProgramsTest, NeutralizedProgramKeepsItsSize)
{
    Bytes p = program(Bytes(20, 0x01));
    neutralizeProgram(ByteCursor(p.data(), int32_t(p.size()), false));
    EXPECT_EQ(opcodesOf(p), (Bytes{0x00, 0x05, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x7E, 0x01, 0x01, 0x01, 0x01,
                                   0x01, 0x01, 0x01, 0x01, 0x00, 0x01, 0x01}));

    // Too short to hold one address: left alone rather than cut.
    Bytes tiny = program(Bytes(6, 0x01));
    const Bytes before = tiny;
    neutralizeProgram(ByteCursor(tiny.data(), int32_t(tiny.size()), false));
    EXPECT_EQ(tiny, before);
}

TEST(LineProgramsTest, DspRelocationRebasesOrDisablesPrograms)
{
    const DspRanges code = {{"DSP_CODE", 0x100, 0x1FF}};
    const Bytes inCode = join({SET_0x100, {0x01, 0x02, 0x10, 0x01}, END});
    const Bytes outside = join({{0x00, 0x05, 0x02, 0x00, 0x30, 0x00, 0x00}, {0x01, 0x02, 0x10, 0x01}, END});
    const Bytes rebased = join({{0x00, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x02, 0x10, 0x01}, END});
    auto run = [&](Bytes opcodes, bool isDspFile) {
        Bytes p = program(opcodes, 3);
        relocateProgramForDsp(ByteCursor(p.data(), int32_t(p.size()), false), code, 0x100, isDspFile);
        return p;
    };
    Bytes neutral = program(inCode, 3);
    neutralizeProgram(ByteCursor(neutral.data(), int32_t(neutral.size()), false));

    EXPECT_EQ(opcodesOf(run(inCode, true)), rebased);
    EXPECT_EQ(run(outside, true), neutral);
    EXPECT_EQ(run(inCode, false), neutral);
    EXPECT_EQ(opcodesOf(run(outside, false)), outside);

    // A version 4 program's operands are stepped over as version 3's are:
    // the bytes of a fixed_advance_pc and an advance_pc that would read as an
    // address in DSP code are none.
    const Bytes operands = join({{0x00, 0x05, 0x02, 0x00, 0x30, 0x00, 0x00},
                                 {0x09, 0x00, 0x05, 0x02, 0x00, 0x01, 0x00, 0x00, 0x01}, END});
    Bytes v4 = program(operands, 4);
    const Bytes before = v4;
    relocateProgramForDsp(ByteCursor(v4.data(), int32_t(v4.size()), false), code, 0x100, false);
    EXPECT_EQ(v4, before);
}

TEST(LineProgramsTest, Version4HeadersAreRewrittenAtTheirOwnPlaces)
{
    // Beside a version 3 program, one of version 4 with 4 operations per
    // instruction and one with 1. Each comes out with default_is_stmt 1 and
    // its other fields as they were; on PYK the line-0 merge reads the
    // version 4 header's own line_base, line_range and opcode_base, and
    // leaves the rows of the program whose rows also lie at operation
    // indexes.
    const Bytes rows = join({SET_0x100, {0x01, 36, 54}, END});
    const Bytes merged = join({SET_0x100, {0x01, 77}, END});
    struct Case {
        uint16_t machine;
        Bytes v3, vliw, v4;  // the opcodes that come out
    };
    const Case cases[] = {{40, rows, rows, rows}, {197, merged, rows, merged}};
    for (const Case& c : cases) {
        Bytes in = join({program(rows, 3), program(rows, 4, 4), program(rows, 4, 1)});
        DebugLineSection line(test::headerOver(in), test::imageOver(in), 1, c.machine);
        ASSERT_TRUE(line.convert());
        const Bytes out = test::outputOf(line);
        ASSERT_EQ(line.programs().size(), 3u);
        const auto outProgram = [&](size_t i) {
            const uint32_t end = i + 1 < 3 ? line.programs()[i + 1].newOffset : uint32_t(out.size());
            return Bytes(out.begin() + line.programs()[i].newOffset, out.begin() + end);
        };
        const auto stated = [](Bytes p, int isStmtAt) {
            p[size_t(isStmtAt)] = 1;
            return p;
        };
        EXPECT_EQ(outProgram(0), stated(program(c.v3, 3), 11)) << c.machine;
        EXPECT_EQ(outProgram(1), stated(program(c.vliw, 4, 4), 12)) << c.machine;
        EXPECT_EQ(outProgram(2), stated(program(c.v4, 4, 1), 12)) << c.machine;
    }
}

TEST(LineProgramsTest, ProgramsOfOtherVersionsAreKeptByteForByte)
{
    // A version 3 program is made to start in a statement; one of version 5,
    // whose header has other fields there, and one of version 1 stay as they
    // are, on PYK too, where line-0 rows would be dropped.
    const Bytes rows = join({SET_0x100, {0x01, 0x24}, END});  // a row, then one at line 0
    for (const uint16_t machine : {uint16_t(40), uint16_t(197)}) {
        Bytes in = join({program(rows, 3), program(rows, 5), program(rows, 1)});
        DebugLineSection line(test::headerOver(in), test::imageOver(in), 1, machine);
        ASSERT_TRUE(line.convert());
        const Bytes out = test::outputOf(line);
        ASSERT_EQ(line.programs().size(), 3u);
        const uint32_t v5 = line.programs()[1].newOffset;
        EXPECT_EQ(out[11], 1) << machine;
        EXPECT_EQ(Bytes(out.begin() + v5, out.end()), join({program(rows, 5), program(rows, 1)})) << machine;
    }
}

}  // namespace
}  // namespace dwc
