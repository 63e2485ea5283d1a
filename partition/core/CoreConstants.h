// Named file names, list tags and runtime-dependency file keys of the core.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Collects the fixed texts with which the core finds its libraries, vendor lists and dependency
// files, together with the erase-all identification bytes. Most are plain strings; the search
// pattern for dependency files is built from two of the others when the program starts, so
// definition order matters there.
inline const std::string QVL_DLL = "libQVL.so";
// Joined straight onto the base directory when no dependency file names the library, so that
// directory has to end in a separator.
inline const std::string JLINK_ARM_DLL = "libjlinkarm.so";
inline const std::string DLL_NAME_TEXT_FILE = "dllinfo";
inline const std::string VENDORS_LIST_ROOT = "vendors";
inline const std::string VENDOR_PROBE_TAG = "vendorprobe";
inline const std::string VENDOR_PROBE_ID_ATTR = "id";
inline const std::string DLL_NAME_TAG = "dllname";
inline const std::string PATH_NAME_TAG = "pathname";
inline const std::string DESCRIPTION_TAG = "description";
inline const std::string PROVSW_SEC_ENC_FILENAME = "provsw_sec_enc.bin";
inline const std::string LIB_PREFIX = "lib";

// Identification the boot firmware expects with the erase-all command.
inline constexpr std::array<std::uint8_t, 16> ZUTAPOK_IDCODE{'Z', 'u', 'T', 'a', 'P', 'O', 'K', 0xFF, 0xFF,
                                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Runtime-dependency files: <dependency>.brsa_runtime_dependencies.<version>.json
inline const std::string QVL_JSON_SUPPORT_FILENAME_PREFIX = "qvl";
inline const std::string JLINK_JSON_SUPPORT_FILENAME_PREFIX = "jlink";
inline const std::string PARTNER_JSON_SUPPORT_FILENAME_PREFIX = "partner";
inline const std::string BRSA_JSON_FILE_NAME_SECOND_PREFIX = "brsa_runtime_dependencies";
inline const std::string JSON_EXTENSION_LOWERCASE = "json";
// Expands to "*.brsa_runtime_dependencies.*.json", which matches a name such as
// "jlink.brsa_runtime_dependencies.2.json". It must stay below the two strings it joins, because
// they are constructed in definition order.
inline const std::string JSON_SUPPORT_FILE_PATTERN =
    "*." + BRSA_JSON_FILE_NAME_SECOND_PREFIX + ".*." + JSON_EXTENSION_LOWERCASE;
inline const std::string NAME_JSON_KEY = "name";
inline const std::string VERSION_JSON_KEY = "version";
inline const std::string PLATFORMS_JSON_KEY = "platforms";
inline const std::string WINDOWS_JSON_KEY = "windows";
inline const std::string LINUX_JSON_KEY = "linux";
inline const std::string MACOS_JSON_KEY = "macos";
inline const std::string PATH_JSON_KEY = "path";
inline const std::string FILE_JSON_KEY = "file";

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
