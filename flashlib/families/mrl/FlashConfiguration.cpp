/*
 * Reads an INI description of external flash devices into a list that is searched by JEDEC ID.
 * LoadFile fetches the bytes and LoadText does the parsing: it checks the header, asks
 * DeviceNumbers which sections exist and has ReadDevice fill one entry from each. A bad header
 * fails the whole load, while a bad device section is only left out. The loaded flag and path are
 * set last, so they describe complete loads only.
 */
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
const std::string DEVICE = "Device ";

u32 InvalidKey(const char* key)
{
    return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED, string_Format("Invalid <%s> key in [%s] section", key, HEADER));
}

// The size is hexadecimal and the count decimal: "1000,16" means 16 sectors of 4096 bytes. The
// output is written only when both fields parse.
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
    // The ID must have exactly three bytes, which also keeps the copy below inside the fixed
    // array.
    if (!ini.ReadKeyByte(section, "JEDEC ID", id) || id.size() != d.jedecId.size()) return false;
    std::copy(id.begin(), id.end(), d.jedecId.begin());
    if (!ini.ReadKeyHex(section, "Size", 0, d.size)) return false;
    // Version 1 has a single erase size and requires it; version 2 describes its sectors in the
    // list read further down.
    if (version == 1 && !ini.ReadKeyHex(section, "ERASE_SECTOR_SIZE", 0, d.eraseSectorSize)) return false;
    // The results of these five reads are ignored, so a section that lacks the keys is still
    // accepted.
    ini.ReadKeyHex(section, "ACTIVE_FW_IMAGE_ADDRESS", 0, d.activeFwImageAddress);
    ini.ReadKeyHex(section, "UPDATE_FW_IMAGE_ADDRESS", 0, d.updateFwImageAddress);
    ini.ReadKeyHex(section, "FLASH_BURSTCMDA_REG_VALUE", 0, d.burstCmdA);
    ini.ReadKeyHex(section, "FLASH_BURSTCMDB_REG_VALUE", 0, d.burstCmdB);
    ini.ReadKeyHex(section, "FLASH_CTRLMODE_REG_VALUE", 0, d.ctrlMode);
    if (!ini.ReadKeyByte(section, "FLASH_WRITE_CONFIG_COMMAND", d.writeConfigCommand)) d.writeConfigCommand.clear();
    if (version != 2) return true;
    // In 64 bits, held just above the 32-bit range once past it: a sum that
    // wraps to Size in 32 bits would list sectors the flash does not have.
    constexpr u64 PAST_32_BITS = u64{1} << 32;
    u64 total = 0;
    for (u32 k = 0; k < FlashConfiguration::MAX_SECTOR_KEYS; ++k) {
        std::string text;
        // Keys count up from Sector0 and the first gap ends the list: with Sector0, Sector1 and
        // Sector3 only the first two are read.
        if (!ini.ReadKey(section, "Sector" + std::to_string(k), std::string(), text)) break;
        FlashConfigurationParameter::Sector sector;
        // A malformed entry adds nothing to the total, so the section is dropped below unless the
        // other entries add up to Size by themselves.
        if (!ParseSector(text, sector)) continue;
        d.sectors.push_back(sector);
        // The cap also protects the 64-bit sum: at most 2^32 plus the largest 32-bit product stays
        // under 2^64.
        total = std::min(total + u64{sector.size} * sector.count, PAST_32_BITS);
    }
    // The sectors must cover the flash exactly: "1000,256" gives 0x100000 and fits only that Size.
    // A capped total is larger than any 32-bit Size and so never matches.
    return total == d.size;
}

// The numbers n of the "Device n" sections the text holds, from 1 to the
// count, ascending: exactly the sections a loop over 1 .. count finds, in its
// order, without walking a huge count past the text.
std::vector<u64> DeviceNumbers(IniReader& ini, int count)
{
    std::vector<u64> numbers;
    for (const std::string& name : ini.GetSectionNames(DEVICE)) {
        const std::string digits = name.substr(DEVICE.size());
        // Only the name that the loop forms: decimal digits, no leading zero.
        if (digits.empty() || digits.size() > 10 || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // At most ten digits get here, so the conversion cannot overflow and throw; ten are enough
        // for the largest int count.
        const u64 n = std::stoull(digits);
        // The sign is tested before the cast, as a negative count would turn into a huge unsigned
        // limit.
        if (count > 0 && n <= static_cast<u64>(count)) numbers.push_back(n);
    }
    // Sections may stand in any order in the text. Sorting makes the lowest number come first,
    // which decides the match in FindParameter when two devices share an ID.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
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
    // The same path is not read again, so a file changed on disk is noticed only after Initialize
    // or a load of another path.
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
    // The lower bound comes first, so the cast sees only positive numbers.
    if (!ini.ReadKeyInt(HEADER, "Version", 0, version) || version < 1 || static_cast<u32>(version) > highestVersion_) {
        return InvalidKey("Version");
    }
    std::string numberText;
    int number = 0;
    // The count is only an upper limit for the section numbers; sections missing below it are no
    // error.
    if (!ini.ReadKey(HEADER, "Number", std::string(), numberText) || std::sscanf(numberText.c_str(), "%d", &number) != 1) {
        return InvalidKey("Number");
    }
    for (u64 i : DeviceNumbers(ini, number)) {
        FlashConfigurationParameter device;
        if (ReadDevice(ini, DEVICE + std::to_string(i), static_cast<u32>(version), device)) {
            devices_.push_back(std::move(device));
        }
    }
    // Reached only after the header checks, so after a failure the object stays empty and the next
    // LoadFile tries again.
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
