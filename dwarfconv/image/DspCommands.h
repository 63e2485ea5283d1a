#pragma once
// The target tool chain's objcopy runs of the DSP split, as argument lists,
// and the names of the files they write.
#include <cstdint>
#include <string>
#include <vector>

#include "core/DspRange.h"

namespace dwc {

// The tool chain's objcopy for e_machine; empty for other machines.
std::string objcopyName(uint16_t machine);
// The program to start: the tool beside the converter when it is there,
// else its bare name for the search path. programDirectory ends with its
// separator or is empty.
std::string objcopyProgram(uint16_t machine, const std::string& programDirectory);

std::string makeDspCoreName(int n);
// The DSP file of core n: the output path with its file name's extension
// replaced by the core name, and ".x".
std::string dspOutputName(const std::string& outputPath, int n);

// Extracts the sections and every debug section of input into output.
std::vector<std::string> dspSplitCommand(const std::string& program, const std::vector<std::string>& sections,
                                         const std::string& input, const std::string& output);
// Moves the code sections of a DSP file to addresses counted from the
// lowest one, in place.
std::vector<std::string> dspRelocationCommand(const std::string& program, const std::vector<DspRange>& code,
                                              uint32_t lowestCodeStart, const std::string& file);

// The command as printed: the arguments joined by spaces.
std::string commandText(const std::vector<std::string>& arguments);

}  // namespace dwc
