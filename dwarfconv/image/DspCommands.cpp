/*
 * Prepares the objcopy calls that split DSP files out of an image and shift their code sections,
 * along with the program and file names involved. Nothing is run here: each command is a list of
 * arguments with the program first. The split has to write its file before the relocation command
 * can work on it, because that one reads and writes the same path.
 */
#include "image/DspCommands.h"

#include <filesystem>

namespace dwc {

namespace {

#ifdef _WIN32
constexpr const char* PROGRAM_SUFFIX = ".exe";
#else
constexpr const char* PROGRAM_SUFFIX = "";
#endif

}  // namespace

std::string objcopyName(uint16_t machine)
{
    switch (machine) {
    case 173:
        return "orv-elf-objcopy";
    case 197:
        return "pyk-elf-objcopy";
    case 40:
        return "arm-none-eabi-objcopy";
    default:
        return {};
    }
}

std::string objcopyProgram(uint16_t machine, const std::string& programDirectory)
{
    const std::string name = objcopyName(machine);
    // An unsupported machine must stay an empty string; with the directory and suffix added it
    // would look like a program.
    if (name.empty()) return name;
    const std::string beside = programDirectory + name + PROGRAM_SUFFIX;
    std::error_code error;
    // Given an error code, the file test does not throw, and a failed lookup falls back to the
    // bare name.
    if (!programDirectory.empty() && std::filesystem::is_regular_file(beside, error)) return beside;
    return name;
}

std::string makeDspCoreName(int n)
{
    return "TealDSP_Core" + std::to_string(n);
}

std::string dspOutputName(const std::string& outputPath, int n)
{
    const std::string core = makeDspCoreName(n);
    // Only a dot of the file name starts an extension, never one of a folder.
    const size_t nameStart = outputPath.find_last_of("/\\") == std::string::npos
                                 ? 0
                                 : outputPath.find_last_of("/\\") + 1;
    const size_t dot = outputPath.rfind('.');
    std::string name = outputPath;
    // For core 1, "build/out.elf" becomes "build/outTealDSP_Core1.x": replace stops at the
    // string's end, so the shorter ".elf" goes whole. In "build.d/out" the dot lies before the
    // file name, so the core name is appended.
    if (dot == std::string::npos || dot < nameStart)
        name += core;
    else
        name.replace(dot, core.size(), core);
    return name + ".x";
}

std::vector<std::string> dspSplitCommand(const std::string& program, const std::vector<std::string>& sections,
                                         const std::string& input, const std::string& output)
{
    // With -j, objcopy copies only the sections named, and it matches the wildcard itself.
    std::vector<std::string> arguments = {program, "-j", ".debug_*"};
    for (const std::string& section : sections) {
        arguments.push_back("-j");
        arguments.push_back(section);
    }
    arguments.push_back(input);
    arguments.push_back(output);
    return arguments;
}

std::vector<std::string> dspRelocationCommand(const std::string& program, const std::vector<DspRange>& code,
                                              uint32_t lowestCodeStart, const std::string& file)
{
    std::vector<std::string> arguments = {program};
    for (const DspRange& range : code) {
        arguments.push_back("--change-section-vma");
        // Starts of 0x1000 and 0x1400 with a lowest of 0x1000 give 0 and 1024, in decimal.
        // lowestCodeStart must not exceed any range's start.
        arguments.push_back(range.name + "=" + std::to_string(range.start - lowestCodeStart));
    }
    arguments.push_back(file);
    arguments.push_back(file);
    return arguments;
}

std::string commandText(const std::vector<std::string>& arguments)
{
    // Nothing is quoted, so an argument containing a space looks like two in the text.
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += argument;
    }
    return text;
}

}  // namespace dwc
