// The "dllinfo" list sits in the program's folder and names the library to
// load: no content may crash the reader, and an accepted entry keeps its
// directory in the '/' form with one trailing separator.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/VendorProbeList.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* id : {"", "bench"}) {
        std::istringstream in(text);
        VendorProbeEntry entry;
        if (!readVendorProbeEntry(in, id, entry)) continue;
        if (entry.pathName.find('\\') != std::string::npos) __builtin_trap();
        if (!entry.pathName.empty() && entry.pathName.back() != '/') __builtin_trap();
    }
    return 0;
}
