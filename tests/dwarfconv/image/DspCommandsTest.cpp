/*
 * Checks the names and argument lists used to split DSP sections out of an image with objcopy: the
 * output file for a core, the objcopy for a machine, and the commands themselves. Only the search
 * for the program touches the disk; no command is run here.
 */
#include "image/DspCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace dwc {
namespace {

TEST(DspCommandsTest, DspFilesAreNamedAfterTheOutputsFileName)
{
    struct Case {
        const char* output;
        int core;
        const char* name;
    };
    // A dot counts as the start of an extension only behind the last slash or backslash. In the
    // last row "TealDSP_Core0" has 13 characters and takes the place of ".a_very_long_", which
    // leaves "extension" before the added ".x".
    const Case cases[] = {
        {"out.elf", 0, "outTealDSP_Core0.x"},
        {"dir/out.elf", 1, "dir/outTealDSP_Core1.x"},
        {"out", 0, "outTealDSP_Core0.x"},
        {"C:\\my.dir\\out", 0, "C:\\my.dir\\outTealDSP_Core0.x"},
        {"my.dir/out", 2, "my.dir/outTealDSP_Core2.x"},
        // Only as many characters as the core name has are replaced.
        {"out.a_very_long_extension", 0, "outTealDSP_Core0extension.x"},
    };
    for (const Case& c : cases) EXPECT_EQ(dspOutputName(c.output, c.core), c.name) << c.output;
}

TEST(DspCommandsTest, ObjcopyIsChosenByMachineAndFoundBesideTheConverter)
{
    EXPECT_EQ(objcopyName(173), "orv-elf-objcopy");
    EXPECT_EQ(objcopyName(197), "pyk-elf-objcopy");
    EXPECT_EQ(objcopyName(40), "arm-none-eabi-objcopy");
    EXPECT_EQ(objcopyName(42), "");

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "dwc_objcopy_beside";
    std::filesystem::create_directories(folder);
    // The folder is passed with its closing separator, since the expected path is the folder and
    // the file name simply joined.
    const std::string dir = folder.string() + "/";
#ifdef _WIN32
    const std::string file = dir + "orv-elf-objcopy.exe";
#else
    const std::string file = dir + "orv-elf-objcopy";
#endif
    // The folder has a fixed name, so a file left by an interrupted run would spoil the next
    // check, which needs the program to be absent.
    std::filesystem::remove(file);
    EXPECT_EQ(objcopyProgram(173, dir), "orv-elf-objcopy");
    // An empty file is enough for the program to count as found.
    std::ofstream(file) << "";
    EXPECT_EQ(objcopyProgram(173, dir), file);
    EXPECT_EQ(objcopyProgram(173, ""), "orv-elf-objcopy");
    std::filesystem::remove_all(folder);
}

TEST(DspCommandsTest, CommandsAreArgumentListsThatNamesCannotExtend)
{
    // A section name with blanks and a shell's separators stays one argument.
    EXPECT_EQ(dspSplitCommand("objcopy", {"A B;rm x", "ROM"}, "in file", "out"),
              (std::vector<std::string>{"objcopy", "-j", ".debug_*", "-j", "A B;rm x", "-j", "ROM", "in file", "out"}));
    // Each section moves to its start less the base 0x8000, written in decimal: 0x8400 - 0x8000 =
    // 0x400 = 1024. The file is named twice because it is both input and output.
    const std::vector<DspRange> code = {{"CODE_A", 0x8000, 0x83FF}, {"CODE_B", 0x8400, 0x87FF}};
    const std::vector<std::string> relocation = dspRelocationCommand("objcopy", code, 0x8000, "f.x");
    EXPECT_EQ(relocation, (std::vector<std::string>{"objcopy", "--change-section-vma", "CODE_A=0",
                                                    "--change-section-vma", "CODE_B=1024", "f.x", "f.x"}));
    EXPECT_EQ(commandText(relocation),
              "objcopy --change-section-vma CODE_A=0 --change-section-vma CODE_B=1024 f.x f.x");
}

}  // namespace
}  // namespace dwc
