#pragma once

#include <string>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"
#include "families/mrl/MRLDevice.h"

class AbstractDriver;
class HexBuffer;

// What the MRL engine and its command layers share: target memory access
// through the probe, commands chosen by area and group, device detection,
// SDK files, the external flash and the images the boot ROM expects.
class UtilityMRL {
public:
    static constexpr u32 SWD_MAX_SPEED = 25000000;
    static constexpr u32 PRODUCT_HEADER_SIZE = 4096;
    static constexpr u32 IMAGE_HEADER_SIZE = 1024;
    static constexpr u32 BOOTABLE_HEADER_SIZE = 8;
    static constexpr u32 NO_START_ADDRESS = 0xFFFFFFFF;

    // Memory access; each returns the link's result. Reads zero the value
    // first and store it even when the read fails.
    static u32 MemWrite(AbstractDriver& link, u32 address, u32 length, const u8* bytes);
    static u32 MemWriteU08(AbstractDriver& link, u32 address, u8 value);
    static u32 MemWriteU16(AbstractDriver& link, u32 address, u16 value);
    static u32 MemWriteU32(AbstractDriver& link, u32 address, u32 value);
    static u32 MemRead(AbstractDriver& link, u32 address, u32 length, u8* bytes);
    static u32 MemReadU08(AbstractDriver& link, u32 address, u8* value);
    static u32 MemReadU16(AbstractDriver& link, u32 address, u16* value);
    static u32 MemReadU32(AbstractDriver& link, u32 address, u32* value);

    // Operations by area type; `end` of Read is inclusive.
    static u32 Erase(const MRLSession& s, u32 areaType, u32 address, u32 size);
    static u32 Download(const MRLSession& s, u32 areaType, u32 address, u32 size, const u8* data);
    static u32 Read(const MRLSession& s, u32 areaType, u32 start, u32 end, u8* data);

    // The boot loader and the SDK files.
    static u32 SetupBootloader(const MRLSession& s);
    static u32 ImageCrc(const std::vector<u8>& image);
    static u32 GetSDKBootloaderBinary(const std::string& path, std::vector<u8>& image, u32* crc);
    static std::string GetSDKBootloaderFilePath(MRLDeviceFamily family, u32 chipId, const std::string& name);
    static std::string GetFlashConfigurationsFilePath(MRLDeviceFamily family);

    // The device.
    static bool FindSupportedDevice(const MRLSession& s, u32* chipId, MRLDeviceFamily* family);
    static MRLDeviceFamily GetDeviceFamily(u32 chipId);
    static bool IsMRLK3(u32 chipId);
    static std::string GetDeviceName(const MRLSession& s, MRLDeviceFamily family, u32 chipId, bool flag);

    // The external flash.
    static u32 SetExternalFlashInfo(const MRLSession& s);
    static u32 GetExternalFlashConfig(const MRLSession& s, FlashConfigurationParameter& out);
    static u32 GetExternalFlashSize(const MRLSession& s);
    static u32 GetExternalFlashEraseSectorSize(const MRLSession& s);
    static std::string GetExternalFlashName(const MRLSession& s);

    // Per-group properties.
    static u32 GetMemoryAreaOffset(const MRLSession& s, u32 areaType);
    static u32 GetFlashImageStartAddress(const MRLSession& s, u32 address);
    static u32 GetSwdMaxSpeed() { return SWD_MAX_SPEED; }
    static bool IsOrrimBaseDevice(MRLDeviceFamily family);
    static bool IsCortexM0PlusDevice(MRLDeviceFamily family);
    static bool IsSupportHeader(MRLDeviceFamily family);
    static bool IsSupportedOTP(MRLDeviceFamily family, const std::string& name, u32 interfaceType);

    // The programming firmware downloaded through the bridge, and its version.
    static u32 BridgeDownloadFirmware(const MRLSession& s, std::string* version);

    // The image to write, with the headers the boot ROM expects in front of
    // the user's data.
    class FlashImage {
    public:
        FlashImage(const MRLSession& s, const HexBuffer& image, const AddressRange& range)
            : session_(s), image_(image), range_(range)
        {
        }

        u32 CreateFlashImage(HexBuffer& out);
        AddressRange GetModifiedVerifyRange(const AddressRange& range) const;
        bool IsRequiredProductHeader(u32 address) const;
        bool IsRequiredImageHeader(u32 address) const;
        // The header bytes; an empty vector when the write command does not fit.
        static std::vector<u8> CreateProductHeader(MRLDeviceFamily family, u32 size,
                                                   const FlashConfigurationParameter& p);
        static std::vector<u8> CreateImageHeader(MRLDeviceFamily family, u32 size, u32 length, u32 crc, u32 now);
        static std::vector<u8> CreateBootableHeader(u32 size, u32 length);

        bool HeadersAdded() const { return added_; }
        u32 GetStartAddress() const { return start_; }
        u32 GetHeaderCount() const { return headerCount_; }

    private:
        u32 CreateOrrim(HexBuffer& out);
        u32 CreateVantel(HexBuffer& out);
        u32 CopyUserData(HexBuffer& out, u32 start, u32 end, u32 to) const;

        const MRLSession& session_;
        const HexBuffer& image_;
        const AddressRange& range_;
        bool added_ = false;
        u32 start_ = 0;
        u32 headerCount_ = 0;
    };
};
