/*
 * Parses the command line's boundary texts into 32-bit partition sizes and prints the boundary and
 * status blocks. The caller of a block helper passes a list of partitions, which sets the labels,
 * their order and the items shown. No state is kept between calls; the methods work on their
 * arguments alone.
 */
#include "console/TrustZoneType.h"

#include <limits>
#include <sstream>
#include <stdexcept>

#include "console/ConsoleMessages.h"
#include "console/ConsoleMessenger.h"
#include "console/GrammarTables.h"

namespace TessaroElectronics::HALOConsole {

HALO_IDAU_REGION TrustZoneType::getHaloMemoryPartitions(const BOUNDARY_PARAMS& params)
{
    HALO_IDAU_REGION region;
    // An empty text gives 0, which setIdauBoundaries replaces with the device's size when the item
    // is not present. The first size too large throws, so no partly filled region is returned.
    region.codeFlashSecure = getUintFromHexAndDecString(params.codeFlashSecure.value);
    region.codeFlashNsc = getUintFromHexAndDecString(params.codeFlashNsc.value);
    region.dataFlashSecure = getUintFromHexAndDecString(params.dataFlashSecure.value);
    region.sramSecure = getUintFromHexAndDecString(params.sramSecure.value);
    region.sramNsc = getUintFromHexAndDecString(params.sramNsc.value);
    region.sipFlashSecure = getUintFromHexAndDecString(params.sipFlashSecure.value);
    return region;
}

std::uint32_t TrustZoneType::getUintFromHexAndDecString(const std::string& text)
{
    if (text.empty()) return 0;
    // Comparing at most two characters also works for a shorter text such as "8". "0x40" is read
    // as "40" in base 16 and gives 64, while "40" gives 40.
    const bool hex = text.compare(0, 2, HEX_PREFIX) == 0;
    // A size cut to its low bits would program a different partition than asked for.
    const std::out_of_range tooLarge("partition size does not fit 32 bits: " + text);
    // At least 64 bits wide, so 4294967296 is still read whole and refused below instead of
    // wrapping to 0.
    unsigned long long value = 0;
    try {
        value = std::stoull(hex ? text.substr(2) : text, nullptr, hex ? 16 : 10);
    } catch (const std::out_of_range&) {
        // Replaces the library's exception so that both kinds of overflow carry the same message
        // with the user's text.
        throw tooLarge;
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) throw tooLarge;
    return static_cast<std::uint32_t>(value);
}

std::string TrustZoneType::getAsteriskText(const bool& isPresent)
{
    return isPresent ? std::string{} : std::string{ASTERISK_BOUNDARY_SIZE};
}

void TrustZoneType::printBoundaryBlock(ShownSizes shown, const BOUNDARY_PARAMS& params)
{
    std::ostringstream out;
    out << PROGRAMMING_BOUNDARY_MESSAGE << NEXT_LINE;
    bool derived = false;
    for (const SHOWN_PARTITION& size : shown) {
        const IDAU_COMMAND_ITEM& item = params.*size.item;
        out << size.label << item.value << getAsteriskText(item.isPresent) << NEXT_LINE;
        // Remembers whether any line got an asterisk, so the explanation is printed only when
        // there is one to explain.
        derived = derived || !item.isPresent;
    }
    if (derived) out << ASTERISK_DESCRIPTION << NEXT_LINE;
    ConsoleMessenger::print(out.str());
}

void TrustZoneType::printStatusBlock(ShownSizes shown, bool withLevels, const DLM_STRING_PARAMS& dlm,
                                     const BOUNDARY_PARAMS& boundaries, const PL_STRING_PARAMS& pl)
{
    std::ostringstream out;
    out << CURRENT_STATUS_MESSAGE << NEXT_LINE;
    out << DLM_STATE_MESSAGE << dlm.currentDlm << NEXT_LINE;
    if (withLevels) {
        out << PROT_LEVEL_MESSAGE << pl.currentPl << NEXT_LINE;
        out << AUTH_LEVEL_MESSAGE << pl.currentAl << NEXT_LINE;
    } else {
        out << DEBUG_LEVEL_MESSAGE << dlm.currentDbg << NEXT_LINE;
    }
    out << IDAU_MEMORY_REGION_MESSAGE << NEXT_LINE;
    for (const SHOWN_PARTITION& size : shown) out << size.label << (boundaries.*size.item).value << NEXT_LINE;
    out << END_OF_CURRENT_STATUS << NEXT_LINE;
    ConsoleMessenger::print(out.str());
}

bool TrustZoneType::readDlm(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState, HALO_DBG_LEVEL& debugLevel)
{
    ConsoleMessenger::print(READING_DEVICE_DLM);
    std::string err;
    // A null object counts as a failed read and leaves both outputs untouched.
    const bool read = trustZone && trustZone->getCurrentDLM(dlmState, debugLevel, err);
    ConsoleMessenger::printResult(err, read);
    return read;
}

}  // namespace TessaroElectronics::HALOConsole
