#pragma once

#include <array>
#include <string>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/ExternalLoaderConfiguration.h"
#include "api/MemoryInfo.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"

namespace TaskResult {
// One checksum of a checksum procedure, from the device or from the image.
struct CheckSumResult {
    u32 areaType;
    u32 firstAddress;
    u32 lastAddress;
    u32 value;
};
}  // namespace TaskResult

// A clock ratio of the device: first / second.
struct Ratio {
    u8 first = 0;
    u8 second = 1;
};

// A frequency range; 0 means not known.
struct FrequencyRange {
    u32 minimum = 0;
    u32 maximum = 0;
};

// The description's fields, one record per concern. Each starts empty and is
// reset by assigning a fresh record, so a field added here is reset with it.

// What the device is.
struct DeviceIdentity {
    std::string productName;
    u32 protocolCode = 0;
    std::vector<u8> deviceCode;
    bool supportFAW = false;
    bool supportAWPR = false;
    bool supportBANKSWP = false;
    bool supportESW = false;
};

// Its clocks.
struct DeviceClocks {
    u8 clockMode = 0;
    FrequencyRange oscFrequency;
    FrequencyRange cpuFrequency;
    FrequencyRange sciFrequency;
    std::vector<s32> supportedClocks;
    std::vector<Ratio> cpuRatios;
    std::vector<Ratio> sciRatios;
};

// Values the family engines keep between their tasks, each named here when
// the first family that needs it is built.
struct DeviceFamilyState {
    bool flashLibraryDevice = false;  // programmed through a flash library over SWD
    bool supportHeader = false;       // the device takes image headers
    // KilnF set-up: what the device reported and what passed its checks.
    struct SpecialArea {
        bool enabled;
        u32 start;
        u32 end;
    };
    static constexpr u32 MAX_SPECIAL_AREAS = 8;
    bool idAuthenticationRequired = false;
    std::vector<u8> knownIdCode;  // the ID code the device accepted, for the option reads
    std::string versionText;
    std::vector<SpecialArea> specialAreas;  // trusted-memory areas, at most 8
    bool icuMode = false;
    bool serialProgrammingDisabled = false;  // the configuration write turned serial programming off
    u32 kilnF2AreaCount = 0;
    u32 systemClock = 0;      // as the device set it
    u32 peripheralClock = 0;  // as the device set it
    // Halcyra: the interface clock from the signature, which the clock set-up
    // restores, and the number of areas the device describes.
    u32 savedOperatingClock = 0;
    u32 deviceAreaCount = 0;
    // Generic connect: what the device reported for this connection.
    std::string deviceCodeText;
    bool extendedBlockAddressing = false;  // blocks are erased by address
    bool extensionInquiry = false;         // the device answers the extension inquiry
    bool bigEndian = false;                // the device announced big-endian data

    // Trust-zone and protect-zone devices: what the connect read and the
    // authentication and boundary helpers keep.
    struct TrustZone {
        static constexpr u32 BOUNDARY_COUNT = 5;
        bool hmacAuthentication = false;  // responses are HMAC-SHA256 codes
        bool sipFlash = false;            // the device reported a SiP flash area
        u32 maxBaudrate = 0;
        u32 areaCount = 0;
        bool maxRateAtMost115200 = false;
        std::array<u16, BOUNDARY_COUNT> boundary = {};  // device units
        u8 byteOrder = 0;                                // protect zone: told with the endian notice
    };
    TrustZone trustZone;
};

// The SWD debug port.
struct DeviceDebugPort {
    static constexpr u32 DP_SELECT_UNKNOWN = 0xFFFFFFFF;
    u32 swdTargetId = 0;
    bool dapEnabled = false;
    u32 dpSelectCache = DP_SELECT_UNKNOWN;  // the SELECT value last written
    // The flash library in target RAM and the area it was initialised for.
    bool flmLoaded = false;
    bool flmInitialized = false;
    u32 flmAreaType = 0;
    bool idAuthenticated = false;  // ID-code registers written at connect
};

// What is known of an external flash device.
struct DeviceExternalFlash {
    bool externalMemory = false;
    bool externalLoaderSetting = false;   // external memory handled through the external-loader setting
    bool externalMemoryBootSent = false;  // the external-memory boot program went to the device
    std::string externalFlashName;
    u32 externalFlashSize = 0;
    std::array<u8, 3> jedecId = {};  // manufacturer, memory type, capacity
    std::vector<tag_QVL_MemoryAreaInfo> externalMemoryAreas;
    ExternalLoaderConfiguration externalLoader;
    bool loaderLoaded = false;  // the external-memory loader runs in target RAM
};

// The boot image, the boot firmware's texts and the authentication level.
struct DeviceBoot {
    static constexpr u8 DEFAULT_AUTHENTICATION_LEVEL = 2;
    bool bootImageLoaded = false;
    u32 bootImageKind = 0;
    std::vector<u8> bootImage;
    std::string bootCodeText;
    std::string identificationText;
    std::string bootFirmwareVersion;
    u8 authenticationLevel = DEFAULT_AUTHENTICATION_LEVEL;
};

// The last checksum procedure.
struct DeviceChecksums {
    u32 checksumKind = 0;
    std::vector<TaskResult::CheckSumResult> deviceChecksums;
    std::vector<TaskResult::CheckSumResult> fileChecksums;
};

// The description of the device one session works with: what it is, its
// clocks, its memory map, what the caller supplied for connecting, what is
// known of an external flash device, the last checksum procedure and the
// values the family engines keep between their tasks.
class DeviceInfo : public DeviceIdentity,
                   public DeviceClocks,
                   public DeviceFamilyState,
                   public DeviceDebugPort,
                   public DeviceExternalFlash,
                   public DeviceBoot,
                   public DeviceChecksums {
public:
    // Kinds of connection data. Those of the key ids 0x32 and 0x3A are filled
    // only by family code after a passed authentication, never by the caller.
    static constexpr u32 CONNECT_KINDS[] = {1, 2, 3, 10, 20, 21, 22, 12, 13, 14, 50, 52, 53, 57, 58, 62, 63};
    static constexpr u32 CONNECT_KIND_ID_CODE = 1;
    static constexpr u32 CONNECT_KIND_STATE0_KEY = 50;
    static constexpr u32 CONNECT_KIND_STATE8_KEY = 58;

    DeviceInfo() = default;
    DeviceInfo(const DeviceInfo&) = delete;
    DeviceInfo& operator=(const DeviceInfo&) = delete;
    virtual ~DeviceInfo() = default;

    // Back to the empty description; the device type stays.
    void Initialize();
    // Forgets what the last connection found: clocks, texts, byte order,
    // addressing, boundaries and authentication state; the memory map stays.
    void ClearConnectionState();
    void SetLoadComplete() { loaded = true; }
    bool IsLoadCompleted() const { return loaded; }

    // The protocol code for the device type and device code; 0 when undecided.
    u32 _DecideProtocol() const;
    bool SupportsChecksum(u32 areaType) const;
    u32 _DecideChecksumUnitSize(u32 areaType, u32 writeUnit) const;
    static bool SupportsRangeChecksumType(u32 kind);
    std::vector<u32> GetChecksumableAreas() const;
    AddressRange GetChecksumableRanges(const AddressRange& ranges) const;

    // The byte list of a connection-data kind, or null for a kind that has none.
    std::vector<u8>* GetConnectData(u32 kind);
    const std::vector<u8>* GetConnectData(u32 kind) const;
    // Replaces the list of a kind the caller may set; 0xE2000001 for any other kind.
    u32 SetConnectInfo(u32 kind, u32 length, const u8* bytes);

    // The device parameter file: the description saved as an INI text with
    // a closing CRC, and read back into a reset description.
    u32 SaveParameter(const char* path) const;
    // Memory areas of type 0x40000000, one per sector entry of the loaded
    // external-loader configuration, whose memory must lie in one valid area.
    u32 CreateExternalMemoryInfo();
    u32 LoadParameter(const char* path);

    u32 deviceType = 0;  // the protocol number the session was opened with
    MemoryInfo memory;
    bool loaded = false;

private:
    std::array<std::vector<u8>, std::size(CONNECT_KINDS)> connectData_;
};
