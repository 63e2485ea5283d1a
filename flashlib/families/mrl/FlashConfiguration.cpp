#include "families/mrl/FlashConfiguration.h"

#include <algorithm>
#include <cstdio>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "image/File.h"
#include "image/FileReader.h"
#include "image/IniReader.h"
#include "image/TextReader.h"

namespace {

constexpr const char* HEADER = "Header";

u32 InvalidKey(const char* key)
{
    return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED, string_Format("Invalid <%s> key in [%s] section", key, HEADER));
}

bool ParseSector(const std::string& text, FlashConfigurationParameter::Sector& sector)
{
    const std::vector<std::string> fields = string_Split(text, ",");
    if (fields.size() != 2) return false;
    unsigned int size = 0;
    int count = 0;
    if (std::sscanf(fields[0].c_str(), "%x", &size) != 1 || std::sscanf(fields[1].c_str(), "%d", &count) != 1) {
        return false;
    }
    sector.size = size;
    sector.count = static_cast<u32>(count);
    return true;
}

// One device section; false drops it.
bool ReadDevice(IniReader& ini, const std::string& section, u32 version, FlashConfigurationParameter& d)
{
    std::vector<u8> id;
    if (!ini.ReadKey(section, "Name", std::string(), d.name)) return false;
    if (!ini.ReadKeyByte(section, "JEDEC ID", id) || id.size() != d.jedecId.size()) return false;
    std::copy(id.begin(), id.end(), d.jedecId.begin());
    if (!ini.ReadKeyHex(section, "Size", 0, d.size)) return false;
    if (version == 1 && !ini.ReadKeyHex(section, "ERASE_SECTOR_SIZE", 0, d.eraseSectorSize)) return false;
    ini.ReadKeyHex(section, "ACTIVE_FW_IMAGE_ADDRESS", 0, d.activeFwImageAddress);
    ini.ReadKeyHex(section, "UPDATE_FW_IMAGE_ADDRESS", 0, d.updateFwImageAddress);
    ini.ReadKeyHex(section, "FLASH_BURSTCMDA_REG_VALUE", 0, d.burstCmdA);
    ini.ReadKeyHex(section, "FLASH_BURSTCMDB_REG_VALUE", 0, d.burstCmdB);
    ini.ReadKeyHex(section, "FLASH_CTRLMODE_REG_VALUE", 0, d.ctrlMode);
    if (!ini.ReadKeyByte(section, "FLASH_WRITE_CONFIG_COMMAND", d.writeConfigCommand)) d.writeConfigCommand.clear();
    if (version != 2) return true;
    u32 total = 0;
    for (u32 k = 0; k < FlashConfiguration::MAX_SECTOR_KEYS; ++k) {
        std::string text;
        if (!ini.ReadKey(section, "Sector" + std::to_string(k), std::string(), text)) break;
        FlashConfigurationParameter::Sector sector;
        if (!ParseSector(text, sector)) continue;
        d.sectors.push_back(sector);
        total += sector.size * sector.count;  // the file's own 32-bit sum
    }
    return total == d.size;
}

}  // namespace

void FlashConfiguration::Initialize()
{
    version_ = 0;
    loaded_ = false;
    loadedPath_.clear();
    devices_.clear();
}

u32 FlashConfiguration::LoadFile(const std::string& path)
{
    if (loaded_ && path == loadedPath_) return SetResult(0);
    Initialize();
    FileReader reader;
    const u32 opened = File::OpenFileReader(reader, path);
    if (opened != 0) return opened;
    return LoadText(reader.GetBuffer(), reader.GetSize(), path);
}

u32 FlashConfiguration::LoadText(const u8* bytes, u32 size, const std::string& path)
{
    Initialize();
    TextReader text(bytes, size);
    IniReader ini(text);

    std::string type;
    if (!ini.ReadKey(HEADER, "Type", std::string(), type) || type != typeText_) return InvalidKey("Type");
    int version = 0;
    if (!ini.ReadKeyInt(HEADER, "Version", 0, version) || version < 1 || static_cast<u32>(version) > highestVersion_) {
        return InvalidKey("Version");
    }
    std::string numberText;
    int number = 0;
    if (!ini.ReadKey(HEADER, "Number", std::string(), numberText) || std::sscanf(numberText.c_str(), "%d", &number) != 1) {
        return InvalidKey("Number");
    }
    // A text cannot hold more sections than lines: a huge count ends there.
    const u64 lines = static_cast<u64>(std::count(bytes, bytes + size, '\n')) + 1;
    const u64 sections = std::min<u64>(number > 0 ? static_cast<u64>(number) : 0, lines);
    for (u64 i = 1; i <= sections; ++i) {
        FlashConfigurationParameter device;
        if (ReadDevice(ini, "Device " + std::to_string(i), static_cast<u32>(version), device)) {
            devices_.push_back(std::move(device));
        }
    }
    loaded_ = true;
    version_ = static_cast<u32>(version);
    loadedPath_ = path;
    return SetResult(0);
}

bool FlashConfiguration::FindParameter(const JedecID& id, FlashConfigurationParameter& out) const
{
    for (const FlashConfigurationParameter& d : devices_) {
        if (d.jedecId == id) {
            out = d;
            return true;
        }
    }
    return false;
}
