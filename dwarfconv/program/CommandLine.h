#pragma once
// The options that name the sections of DSP cores and the ROM sections that
// hold the initial contents of their RAM sections.
#include <string>
#include <string_view>
#include <vector>

#include "core/DspRange.h"

namespace dwc {

// Every piece between the separators, empty ones included.
DspGroups splitDspGroups(std::string_view value);
std::vector<std::string> splitSectionList(std::string_view group);

// "-dsp_section=" and the groups; false when the name does not match.
bool parseDspOption(std::string_view argument, DspGroups& groups);
// One "rom=ram" pair; a pair with an empty side adds nothing.
void parseRomPair(std::string_view pair, RomMap& roms);
// "-rom=" and the pairs; false when the name does not match or no pair was
// taken.
bool parseRomOption(std::string_view argument, RomMap& roms);

}  // namespace dwc
