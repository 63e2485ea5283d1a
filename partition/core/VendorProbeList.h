// The "dllinfo" list of vendor probe libraries.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace TessaroElectronics::TessaroTrustZoneDebug {

struct VendorProbeEntry {
    std::string dllName;
    // Empty, or with '/' separators and a trailing '/'.
    std::string pathName;
    std::string description;
};

// The deepest element nesting read; real lists nest three deep. The XML
// reader and the tree it builds take about 0.4 kB of stack a level (2.3 kB
// under the sanitizers) on top of 75 kB: at this depth 0.2 MB (0.7 MB) of
// the 8 MiB that Linux gives the main thread.
inline constexpr std::size_t VENDOR_PROBE_LIST_MAX_DEPTH = 256;

// One probe's entry: the first one for an empty id, else the first whose id
// attribute, in lower case, equals id. False when the text is no XML, nests
// deeper than VENDOR_PROBE_LIST_MAX_DEPTH, or the entry or one of its required
// parts is missing.
bool readVendorProbeEntry(std::istream& xml, const std::string& id, VendorProbeEntry& entry);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
