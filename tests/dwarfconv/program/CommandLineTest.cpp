/*
 * Checks how the two options of a DSP split are parsed, each from one argument into a container
 * that the parser fills. Both parsers report whether they accept the argument, and in the rejected
 * cases here the container stays empty.
 */
#include "program/CommandLine.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

// Semicolons part groups and commas part names; empty pieces stay, so "a;" gives a second group of
// one empty name.
TEST(CommandLineTest, DspGroupsKeepEveryPiece)
{
    struct Case {
        const char* argument;
        bool accepted;
        DspGroups groups;
    } cases[] = {
        {"-dsp_section=a,b;c", true, {{"a", "b"}, {"c"}}},
        {"-dsp_section=a,,b", true, {{"a", "", "b"}}},
        {"-dsp_section=a;", true, {{"a"}, {""}}},
        {"-dsp_section=", true, {{""}}},
        {"-dsp_section=x=y", true, {{"x=y"}}},
        {"-dsp_section", false, {}},
        {"-DSP_SECTION=a", false, {}},
        {"-dsp_sections=a", false, {}},
    };
    for (const Case& c : cases) {
        DspGroups groups;
        EXPECT_EQ(parseDspOption(c.argument, groups), c.accepted) << c.argument;
        EXPECT_EQ(groups, c.groups) << c.argument;
    }
}

// The part behind a pair's first "=" becomes the key. Pairs with an empty side are passed over,
// and an argument that yields no pair is rejected.
TEST(CommandLineTest, RomPairsMapRamToRom)
{
    struct Case {
        const char* argument;
        bool accepted;
        RomMap roms;
    } cases[] = {
        {"-rom=R1=M1,R2=M2", true, {{"M1", "R1"}, {"M2", "R2"}}},
        {"-rom=R1=M1,R2=M1", true, {{"M1", "R2"}}},  // the later pair wins
        {"-rom=R1=M=1", true, {{"M=1", "R1"}}},
        {"-rom=R1=M1,=M2,R3=", true, {{"M1", "R1"}}},
        {"-rom=R1", false, {}},
        {"-rom==M1", false, {}},
        {"-rom=", false, {}},
        {"-ROM=R1=M1", false, {}},
        {"-rom", false, {}},
    };
    for (const Case& c : cases) {
        RomMap roms;
        EXPECT_EQ(parseRomOption(c.argument, roms), c.accepted) << c.argument;
        EXPECT_EQ(roms, c.roms) << c.argument;
    }
}

}  // namespace
}  // namespace dwc
