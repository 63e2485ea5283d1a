// The "dllinfo" list of vendor probe libraries.
#pragma once

#include <istream>
#include <string>

namespace TessaroElectronics::TessaroTrustZoneDebug {

struct VendorProbeEntry {
    std::string dllName;
    // Empty, or with '/' separators and a trailing '/'.
    std::string pathName;
    std::string description;
};

// One probe's entry: the first one for an empty id, else the first whose id
// attribute, in lower case, equals id. False when the text is no XML or the
// entry or one of its required parts is missing.
bool readVendorProbeEntry(std::istream& xml, const std::string& id, VendorProbeEntry& entry);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
