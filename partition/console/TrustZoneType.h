// The answers most device groups share, and the helpers that print the
// boundary and status blocks from a group's list of shown partitions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "console/ITrustZoneType.h"

namespace TessaroElectronics::HALOConsole {

// One partition line of a group's blocks: its label and the record item it shows.
struct SHOWN_PARTITION {
    const char* label;
    IDAU_COMMAND_ITEM BOUNDARY_PARAMS::*item;
};
using ShownSizes = std::span<const SHOWN_PARTITION>;

class TrustZoneType : public ITrustZoneType {
public:
    void printDeviceStatusMessage(const DLM_STRING_PARAMS&, const BOUNDARY_PARAMS&, const PL_STRING_PARAMS&) override {}
    bool supportInitializationCommand() override { return true; }
    HALO_IDAU_REGION getHaloMemoryPartitions(const BOUNDARY_PARAMS& params) override;
    bool hasProtectionLevel() override { return false; }

    // Empty gives 0; a leading "0x" (lower case only) reads hexadecimal, any
    // other text decimal. A text without digits throws std::invalid_argument;
    // a number above 32 bits throws std::out_of_range rather than being cut.
    static std::uint32_t getUintFromHexAndDecString(const std::string& text);
    // "*" marks a size the user did not give.
    static std::string getAsteriskText(const bool& isPresent);

protected:
    static void printBoundaryBlock(ShownSizes shown, const BOUNDARY_PARAMS& params);
    // withLevels: the protection and authentication level lines in place of
    // the debug level line.
    static void printStatusBlock(ShownSizes shown, bool withLevels, const DLM_STRING_PARAMS& dlm,
                                 const BOUNDARY_PARAMS& boundaries, const PL_STRING_PARAMS& pl);
    // Prints the reading and its outcome; true when the read succeeded.
    static bool readDlm(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState, HALO_DBG_LEVEL& debugLevel);
};

}  // namespace TessaroElectronics::HALOConsole
