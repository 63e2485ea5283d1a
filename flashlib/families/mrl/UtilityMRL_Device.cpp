/*
 * Identifies the connected chip and collects what its family needs: file paths, part name,
 * external flash data and bridge firmware. FindSupportedDevice probes the ID registers, and the
 * chip ID and family it yields choose the bootloader file and the way GetDeviceName works; some
 * names are known only once a bootloader has been set up to read OTP. SetExternalFlashInfo matches
 * the flash ID against the session's configuration table and stores the hit in the device record.
 * The external flash getters search by that stored ID, so they depend on it having been set. The
 * session is const, yet its boot and device records are written through it.
 */
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "families/mrl/BootMRL_A.h"
#include "families/mrl/BootMRL_B.h"
#include "families/mrl/UtilityMRL.h"
#include "image/Checksum.h"
#include "image/File.h"
#include "link/AbstractDriver.h"

namespace {

constexpr const char* RESOURCE = "Resource";
constexpr const char* LOADER = "pindrel.bin";
constexpr const char* CONFIGURATIONS = "flash_configurations";
constexpr const char* CORVANE = "corvane_k1.bin";
// The ID holds its characters lowest byte first: 0x33 '3', 0x30 '0', 0x38 '8', 0x31 '1'. MRLK2 and
// MRLK3 share it, so telling them apart takes an OTP read.
constexpr u32 CHIP_MRLK2_3 = 0x31383033;  // "3081"
constexpr u32 BRIDGE_SETTLE_MS = 100;

struct Probe {
    u32 base;
    MRLDeviceFamily family;
};
// Base 0x50040200 is listed for two families, so a row counts as a hit only when the ID found
// there belongs to the row's own family.
constexpr Probe PROBES[] = {{0x50003200, MRL_FAMILY_MRLKX}, {0x50040200, MRL_FAMILY_MRLTX},
                            {0x50040000, MRL_FAMILY_MRLVX}, {0x50050200, MRL_FAMILY_MRLPX},
                            {0x50040200, MRL_FAMILY_MRLWX}, {0x40070200, MRL_FAMILY_LYX3Q7}};

const char* FolderOf(MRLDeviceFamily f)
{
    switch (f) {
    case MRL_FAMILY_MRLPX: return "MRLPx";
    case MRL_FAMILY_MRLTX: return "MRLTx";
    case MRL_FAMILY_MRLVX: return "MRLVx";
    case MRL_FAMILY_MRLKX: return "MRLKx";
    case MRL_FAMILY_MRLWX: return "MRLWx";
    case MRL_FAMILY_LYX3Q7: return "LYX3Q7";
    default: return nullptr;
    }
}

// A family without a folder gives an empty path, which GetSDKBootloaderBinary answers with
// FILE_NOT_FOUND.
std::string ResourcePath(MRLDeviceFamily f, const char* file)
{
    const char* folder = FolderOf(f);
    return folder == nullptr ? std::string() : CombinePath(RESOURCE, folder, file);
}

// An empty path stays empty; with the directory put in front it would get past the empty check in
// GetSDKBootloaderBinary.
std::string InInstallation(const MRLSession& s, const std::string& relative)
{
    return relative.empty() ? relative : s.core.settings->executableDirectory + relative;
}

// A failed read gives 0. No known ID contains a zero byte and no revision letter is 0, so callers
// see it as no match.
u8 ReadByte(const MRLSession& s, u32 address)
{
    u8 value = 0;
    return UtilityMRL::MemReadU08(*s.core.driver, address, &value) == 0 ? value : 0;
}

// A failed read gives all ones rather than 0, because GetDeviceName takes 0 as a real answer
// (MRLT4, MRLV4).
u32 ReadWord(const MRLSession& s, u32 address)
{
    u32 value = 0;
    return UtilityMRL::MemReadU32(*s.core.driver, address, &value) == 0 ? value : 0xFFFFFFFF;
}

// 'A' with 'E' or 'G' at the two revision registers.
std::string Revision(const MRLSession& s, u32 first, u32 second, const char* e, const char* g)
{
    if (ReadByte(s, first) != 'A') return std::string();
    const u8 b = ReadByte(s, second);
    if (b == 'E') return e;
    return b == 'G' ? g : std::string();
}

// Separates MRLK2 from MRLK3. The MRLK3 bootloader is used for both, since the model is not known
// yet, and byte 1 of the OTP data decides: '5' is MRLK3, '3' is MRLK2. A failed step or another
// value gives an empty name.
std::string MRLKxByOtp(const MRLSession& s, u32 chipId)
{
    std::vector<u8> image;
    u32 crc = 0;
    if (UtilityMRL::GetSDKBootloaderBinary(
            InInstallation(s, UtilityMRL::GetSDKBootloaderFilePath(MRL_FAMILY_MRLKX, chipId, "MRLK3")), image, &crc) != 0) {
        return std::string();
    }
    std::string name;
    u8 otp[4] = {};
    if (BootMRL_B::SetupBootloader(s, image) == 0 && BootMRL_B::ActionOTPRead(s, 0x2FD0, 4, otp) == 0) {
        if (otp[1] == '5') name = "MRLK3";
        if (otp[1] == '3') name = "MRLK2";
    }
    // The firmware of the final model is set up afresh.
    s.mrl.boot.mistrel = MistrelInterface{};
    return name;
}

// Byte 0 of the OTP data decides: 0 is MRLW2, 5 is MRLW1. The buffer starts as zeros, so the read
// result must be checked first, or a failed read would pass for MRLW2.
std::string MRLWxByOtp(const MRLSession& s)
{
    std::vector<u8> image;
    u32 crc = 0;
    if (UtilityMRL::GetSDKBootloaderBinary(InInstallation(s, ResourcePath(MRL_FAMILY_MRLWX, LOADER)), image, &crc) != 0) {
        return std::string();
    }
    u8 otp[4] = {};
    if (BootMRL_A::SetupBootloader(s, image) != 0 || BootMRL_A::ReadOTP(s, 0xC14, 4, otp) != 0) return std::string();
    if (otp[0] == 0) return "MRLW2";
    return otp[0] == 5 ? "MRLW1" : std::string();
}

}  // namespace

// Uses the image already held in the session, so the family and bootloaderImage must be filled in
// before the call.
u32 UtilityMRL::SetupBootloader(const MRLSession& s)
{
    const std::vector<u8>& image = s.mrl.boot.bootloaderImage;
    if (s.mrl.family == MRL_FAMILY_MRLKX) return BootMRL_B::SetupBootloader(s, image);
    if (IsOrrimBaseDevice(s.mrl.family)) return BootMRL_A::SetupBootloader(s, image);
    return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
}

u32 UtilityMRL::ImageCrc(const std::vector<u8>& image)
{
    Sum_CRC32 crc;
    crc.Initialize();
    crc.Calc(image.data(), image.size());
    return crc.value;
}

// The CRC is written only on success; after an error the caller's value is left as it was.
u32 UtilityMRL::GetSDKBootloaderBinary(const std::string& path, std::vector<u8>& image, u32* crc)
{
    if (path.empty()) return SetResult(qvlerr::FILE_NOT_FOUND);
    const u32 read = File::ReadAllData(path, image);
    if (read != 0) return read;
    *crc = ImageCrc(image);
    return SetResult(0);
}

// Only MRLKX looks at the chip ID and name, and the two must agree: "MRLK3" with the shared ID
// gives mistrel_k3.bin, while "MRLK3" with 0x32333632 gives an empty path.
std::string UtilityMRL::GetSDKBootloaderFilePath(MRLDeviceFamily family, u32 chipId, const std::string& name)
{
    if (family != MRL_FAMILY_MRLKX) return ResourcePath(family, LOADER);
    const char* file = nullptr;
    if (chipId == CHIP_MRLK2_3) {
        if (name == "MRLK2") file = "mistrel_k2.bin";
        if (name == "MRLK3") file = "mistrel_k3.bin";
    } else {
        if (name == "MRLK1-00") file = "mistrel_k1.bin";
        if (name == "MRLK1-01") file = "mistrel_k1_01.bin";
    }
    return file == nullptr ? std::string() : ResourcePath(family, file);
}

std::string UtilityMRL::GetFlashConfigurationsFilePath(MRLDeviceFamily family)
{
    return ResourcePath(family, CONFIGURATIONS);
}

// The IDs are ASCII digits with the first one in the lowest byte, so 0x34333632 reads "2634". This
// order must match the way FindSupportedDevice puts the bytes together.
MRLDeviceFamily UtilityMRL::GetDeviceFamily(u32 chipId)
{
    switch (chipId) {
    case 0x34333632: return MRL_FAMILY_MRLPX;
    case 0x32323532:
    case 0x30383033: return MRL_FAMILY_MRLTX;
    case 0x37303133:
    case 0x38393732: return MRL_FAMILY_MRLVX;
    case 0x32333632:
    case CHIP_MRLK2_3: return MRL_FAMILY_MRLKX;
    case 0x34323932: return MRL_FAMILY_MRLWX;
    case 0x35393033: return MRL_FAMILY_LYX3Q7;
    default: return MRL_FAMILY_NONE;
    }
}

bool UtilityMRL::IsMRLK3(u32 chipId)
{
    return chipId == CHIP_MRLK2_3;
}

bool UtilityMRL::FindSupportedDevice(const MRLSession& s, u32* chipId, MRLDeviceFamily* family)
{
    for (const Probe& p : PROBES) {
        u32 id = 0;
        // Each of four registers, 4 bytes apart, supplies one byte of the ID. Reading 0x32, 0x39,
        // 0x32, 0x34 gives 0x34323932, an MRLWX part: the MRLTX row at the same base turns it down
        // and the later MRLWX row takes it.
        for (u32 i = 0; i < 4; ++i) id |= u32{ReadByte(s, p.base + 4 * i)} << (8 * i);
        if (GetDeviceFamily(id) == p.family) {
            *chipId = id;
            *family = p.family;
            return true;
        }
    }
    *chipId = 0;
    *family = MRL_FAMILY_NONE;
    return false;
}

// An empty name means an unknown revision or a failed read. The shared MRLKX ID and the MRLWX
// family need a bootloader set up on the device first, so asking for the name is more than a
// register read there. The flag matters for LYX3Q7 alone.
std::string UtilityMRL::GetDeviceName(const MRLSession& s, MRLDeviceFamily family, u32 chipId, bool flag)
{
    switch (family) {
    case MRL_FAMILY_MRLPX: return Revision(s, 0x50050214, 0x500502F8, "MRLP1", "MRLP2");
    case MRL_FAMILY_MRLTX:
        switch (ReadWord(s, 0x500000B8)) {
        case 0: return "MRLT4";
        case 0x400: return "MRLT3";
        case 0x580: return "MRLT2";
        case 0xF83: return "MRLT1";
        default: return std::string();
        }
    case MRL_FAMILY_MRLVX:
        switch (ReadWord(s, 0x500000B8)) {
        case 0: return "MRLV4";
        case 6: return "MRLV3";
        case 7: return "MRLV2";
        case 0x18: return "MRLV1";
        default: return std::string();
        }
    case MRL_FAMILY_MRLKX:
        if (IsMRLK3(chipId)) return MRLKxByOtp(s, chipId);
        return Revision(s, 0x50003214, 0x500032F8, "MRLK1-00", "MRLK1-01");
    case MRL_FAMILY_MRLWX: return MRLWxByOtp(s);
    case MRL_FAMILY_LYX3Q7: return flag ? "Bluetooth LE Subsystem" : "LYX";
    default: return std::string();
    }
}

// Reads the flash ID with the command set of the family and records the matching table entry. For
// MRLPX, or when the session has OTP support, the flash is optional and its absence is no error.
u32 UtilityMRL::SetExternalFlashInfo(const MRLSession& s)
{
    bool optional = s.mrl.otpSupport;
    u8 a = 0, b = 0, c = 0;
    u32 read = 0;
    switch (s.mrl.family) {
    case MRL_FAMILY_MRLPX:
        optional = true;
        read = BootMRL_A::GetStateQSPI(s, &a, &b, &c);
        break;
    case MRL_FAMILY_MRLTX:
    case MRL_FAMILY_LYX3Q7: read = BootMRL_A::GetStateQSPI(s, &a, &b, &c); break;
    case MRL_FAMILY_MRLVX:
    case MRL_FAMILY_MRLWX: read = BootMRL_A::GetStateOQSPI(s, &a, &b, &c); break;
    case MRL_FAMILY_MRLKX: read = BootMRL_B::ActionSPIID(s, &a, &b, &c); break;
    default: return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    // With an optional flash a failed read goes on to the lookup, using zeros for ID bytes that
    // were not filled in.
    if (read != 0 && !optional) return read;
    FlashConfigurationParameter p;
    if (!s.mrl.boot.flashConfiguration.FindParameter(JedecID{a, b, c}, p)) {
        return SetResult(optional ? 0 : qvlerr::EXTERNAL_FLASH_NOT_SUPPORTED);
    }
    // Reached only with a table match. After a miss the device record keeps its earlier values,
    // even when the result is 0.
    DeviceInfo& device = *s.core.device;
    device.externalMemory = true;
    device.externalFlashName = p.name;
    device.externalFlashSize = p.size;
    device.jedecId = p.jedecId;
    return SetResult(0);
}

u32 UtilityMRL::GetExternalFlashConfig(const MRLSession& s, FlashConfigurationParameter& out)
{
    if (s.mrl.boot.flashConfiguration.FindParameter(s.core.device->jedecId, out)) return SetResult(0);
    return SetResult(qvlerr::EXTERNAL_FLASH_NOT_SUPPORTED);
}

// A result of 0 means that the stored ID has no table entry; the sector size getter answers the
// same way.
u32 UtilityMRL::GetExternalFlashSize(const MRLSession& s)
{
    FlashConfigurationParameter p;
    return s.mrl.boot.flashConfiguration.FindParameter(s.core.device->jedecId, p) ? p.size : 0;
}

u32 UtilityMRL::GetExternalFlashEraseSectorSize(const MRLSession& s)
{
    FlashConfigurationParameter p;
    return s.mrl.boot.flashConfiguration.FindParameter(s.core.device->jedecId, p) ? p.eraseSectorSize : 0;
}

std::string UtilityMRL::GetExternalFlashName(const MRLSession& s)
{
    FlashConfigurationParameter p;
    return s.mrl.boot.flashConfiguration.FindParameter(s.core.device->jedecId, p) ? p.name : std::string();
}

// Everything that can fail on the host side, such as a missing file, comes before the bridge is
// switched on.
u32 UtilityMRL::BridgeDownloadFirmware(const MRLSession& s, std::string* version)
{
    std::vector<u8> image;
    u32 crc = 0;
    const std::string path = s.core.settings->executableDirectory + CombinePath(RESOURCE, "MRLKx", CORVANE);
    u32 result = GetSDKBootloaderBinary(path, image, &crc);
    if (result != 0) return result;
    BootMRL_B::AppendMetaDataForCorvane(image, 0x00);
    // The XOR is taken after the metadata call so that it covers the image as it is sent. Bytes
    // 0x12 and 0x34 give 0x26.
    u8 sum = 0;
    for (u8 byte : image) sum ^= byte;
    result = BootMRL_A::BleBridge(s, BootMRL_A::BLE_BRIDGE_ON);
    if (result == 0) result = BootMRL_B::DownloadFirmware(s, image, sum);
    if (result != 0) return result;
    // The version is asked for only after this pause, which gives the new firmware time before its
    // first command.
    Wait_ms(BRIDGE_SETTLE_MS);
    return BootMRL_B::ActionReadVersion(s, version);
}
