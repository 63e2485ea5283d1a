// Values that cross the partition core's interface.
#pragma once

#include <cstdint>

namespace TessaroElectronics::TessaroTrustZoneDebug {

enum class HALO_LANGUAGE : std::uint32_t { ENGLISH = 0, JAPANESE = 1 };

enum class HALO_DEVICE_FAMILY : std::uint32_t { LYX = 0, ORV = 1, LYXW = 2 };

enum class HALO_EMULATOR : std::uint32_t { VESKA = 0, VESKA_LITE = 1, JLINK = 2, THIRD_PARTY = 3, COM_PORT = 4 };

enum class HALO_BOOT_MODE : std::uint32_t { SCI = 0, JTAG = 1, SWD = 2, WISP = 3 };

// How the probe to connect through is named.
enum class HALO_SPECIFIED_CONNECTION : std::uint32_t {
    SERIAL_NUMBER = 0,
    SERIAL_NUMBER_IP = 1,
    IP_ADDRESS = 2,
    NICKNAME = 3,
};

// AUTOMATIC lets the back end choose per device family.
enum class HALO_COM_RESET_SIGNAL : std::uint32_t { DIRECT = 0, FLIP_FLOP = 1, AUTOMATIC = 2 };

enum class HALO_COM_RESET_RTS_DTR : std::uint32_t { NO = 0, YES = 1, INVERT = 2 };

// MCU trust-zone type read from the device; values above 6 can arrive too.
enum class HALO_MCUTZ_TYPE : std::uint32_t {
    COMET = 0,
    LYX5 = 1,
    BRIO = 2,
    LYX5X2 = 3,
    COMET_ALT = 4,
    ORVM7_PZ = 5,
    LYXW = 6,
};

// 0 and every value not listed is not a known state.
enum class HALO_DLM_STATE : std::uint32_t {
    UNKNOWN = 0,
    CM = 1,
    SSD = 2,
    NSECSD = 3,
    DPL = 4,
    LCK_DBG = 5,
    LCK_BOOT = 6,
    RMA_REQ = 7,
    RMA_ACK = 8,
    OEM = 9,
};

enum class HALO_DBG_LEVEL : std::uint32_t { UNKNOWN = 0, DBG0 = 1, DBG1 = 2, DBG2 = 3, DBG_OFF = 4 };

enum class HALO_PROT_LEVEL : std::uint32_t { PL0 = 1, PL1 = 2, PL2 = 3 };

enum class HALO_AUTH_LEVEL : std::uint32_t { AL0 = 1, AL1 = 2, AL2 = 3 };

// Partition sizes in kB. Groups without code flash keep their code partition
// in codeFlashSecure and their data partition in dataFlashSecure.
struct HALO_IDAU_REGION {
    std::uint32_t codeFlashSecure = 0;
    std::uint32_t codeFlashNsc = 0;
    std::uint32_t dataFlashSecure = 0;
    std::uint32_t sramSecure = 0;
    std::uint32_t sramNsc = 0;
    std::uint32_t sipFlashSecure = 0;

    bool operator==(const HALO_IDAU_REGION&) const = default;
};

// Master-CPU identification reported by the device: 0 or not 0.
struct HALO_CORE {
    std::uint32_t value = 0;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
