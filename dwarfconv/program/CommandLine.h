#pragma once
// The options that name the sections of DSP cores and the ROM sections that
// hold the initial contents of their RAM sections.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dwc {

// Group N, an ordered list of section names, becomes DSP core N.
using DspGroups = std::vector<std::vector<std::string>>;
// RAM section name to ROM section name.
using RomMap = std::map<std::string, std::string>;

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
