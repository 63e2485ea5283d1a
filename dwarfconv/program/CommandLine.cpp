/*
 * Takes the DSP and ROM options apart by nested separators: the option name is matched first, then
 * its value is split into groups or pairs, and those into names.
 */
#include "program/CommandLine.h"

namespace dwc {

namespace {

std::vector<std::string> splitAt(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    for (;;) {
        const size_t at = text.find(separator);
        // With no separator left, at is npos and the piece is the whole rest, so "a;;b" gives "a",
        // "", "b" and empty text gives one empty piece.
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

// The value behind name (which ends with its "="), when the argument's text
// up to its first "=" is exactly that name.
bool valueOf(std::string_view argument, std::string_view name, std::string_view& value)
{
    const size_t at = argument.find('=');
    // Only the first "=" counts, so "-rom=A=B" matches "-rom=" and leaves "A=B" for the pair.
    if (at == std::string_view::npos || argument.substr(0, at + 1) != name) return false;
    value = argument.substr(at + 1);
    return true;
}

}  // namespace

DspGroups splitDspGroups(std::string_view value)
{
    DspGroups groups;
    // "a,b;c" becomes two groups, {a, b} and {c}.
    for (const std::string& group : splitAt(value, ';')) groups.push_back(splitSectionList(group));
    return groups;
}

std::vector<std::string> splitSectionList(std::string_view group)
{
    return splitAt(group, ',');
}

bool parseDspOption(std::string_view argument, DspGroups& groups)
{
    std::string_view value;
    if (!valueOf(argument, "-dsp_section=", value)) return false;
    groups = splitDspGroups(value);
    return true;
}

void parseRomPair(std::string_view pair, RomMap& roms)
{
    const size_t at = pair.find('=');
    if (at == std::string_view::npos) return;
    const std::string_view rom = pair.substr(0, at);
    const std::string_view ram = pair.substr(at + 1);
    // Keyed by the RAM name: "A=B" stores A under B, and a later pair for B replaces it.
    if (!rom.empty() && !ram.empty()) roms[std::string(ram)] = std::string(rom);
}

bool parseRomOption(std::string_view argument, RomMap& roms)
{
    std::string_view value;
    if (!valueOf(argument, "-rom=", value)) return false;
    for (const std::string& pair : splitAt(value, ',')) parseRomPair(pair, roms);
    return !roms.empty();
}

}  // namespace dwc
