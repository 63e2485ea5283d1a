// Dependencies and platforms named by the runtime-dependency files.
#pragma once

#include <cstdint>

namespace TessaroElectronics::TessaroTrustZoneDebug::JsonSupportType {

enum class DependencyName : std::uint32_t { NONE = 0, JLINK = 1, QVL = 2, PARTNER = 3 };

enum class Platform : std::uint32_t { NONE = 0, WINDOWS = 1, LINUX = 2, MACOS = 3 };

}  // namespace TessaroElectronics::TessaroTrustZoneDebug::JsonSupportType
