/*
 * Reads the description of an external memory from the first 4096 addresses of an image file and
 * checks it before use. LoadFile clears the old state, then ReadParameterArea copies the area out
 * of the image and ParseParameterArea decodes its little-endian fields. The sector list must add
 * up to the memory size and the format version must match, or the load fails. Only a load that
 * passes both sets the loaded flag and the file name.
 */
#include "api/ExternalLoaderConfiguration.h"

#include <vector>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "image/HexBuffer.h"

namespace {

// Byte offsets into the parameter area. The three texts of 64 bytes run from 0x00C up to 0x0CC and
// the eight setting words from 0x0DC up to 0x0FC, so changing either length would run into the
// field behind.
constexpr u32 OFFSET_VERSION = 0x002;
constexpr u32 OFFSET_LIBRARY_ADDRESS = 0x004;
constexpr u32 OFFSET_LIBRARY_SIZE = 0x008;
constexpr u32 OFFSET_TEXT1 = 0x00C;
constexpr u32 OFFSET_TEXT2 = 0x04C;
constexpr u32 OFFSET_TEXT3 = 0x08C;
constexpr u32 TEXT_FIELD = 64;
constexpr u32 OFFSET_MEMORY_START = 0x0CC;
constexpr u32 OFFSET_MEMORY_SIZE = 0x0D0;
constexpr u32 OFFSET_WRITE_UNIT = 0x0D4;
constexpr u32 OFFSET_BOOT_MODE = 0x0D8;
constexpr u32 OFFSET_SETTINGS = 0x0DC;
constexpr u32 OFFSET_PROGRAM_TIMEOUT = 0x0FC;
constexpr u32 OFFSET_ERASE_TIMEOUT = 0x100;
constexpr u32 OFFSET_SECTORS = 0x114;
constexpr u32 END_OF_LIST = 0xFFFFFFFF;

// Stops at the first zero or after 64 bytes, so a field filled to its end needs no terminator.
std::string Text(const u8* field)
{
    u32 length = 0;
    while (length < TEXT_FIELD && field[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace

void ExternalLoaderConfiguration::Initialize()
{
    loaded_ = false;
    fileName_.clear();
    parameter_ = ExternalLoaderConfigurationParameter{};
}

u32 ExternalLoaderConfiguration::LoadFile(const std::string& fileName)
{
    Initialize();
    // Parsing writes straight into parameter_, so after a failure it may hold rejected values;
    // loaded_ stays false to tell.
    const u32 result = ReadParameterArea(fileName, parameter_);
    if (result == 0) {
        fileName_ = fileName;
        loaded_ = true;
    }
    return result;
}

u32 ExternalLoaderConfiguration::ReadParameterArea(const std::string& fileName,
                                                   ExternalLoaderConfigurationParameter& parameter) const
{
    HexBuffer image;
    u32 result = image.LoadFile(fileName, 0, 0);
    if (result != 0) return result;
    std::vector<u8> area(PARAMETER_AREA_SIZE);
    result = image.GetData(0, PARAMETER_AREA_SIZE, area.data(), 0);
    if (result != 0) return result;
    // Set before parsing because the error messages quote the name.
    parameter.fileName = fileName;
    return ParseParameterArea(area.data(), parameter);
}

u32 ExternalLoaderConfiguration::ParseParameterArea(const u8* area, ExternalLoaderConfigurationParameter& parameter) const
{
    parameter.reserved = ByteToWordLE(area);
    parameter.formatVersion = ByteToWordLE(area + OFFSET_VERSION);
    parameter.libraryAddress = ByteToDwordLE(area + OFFSET_LIBRARY_ADDRESS);
    parameter.libraryMaxSize = ByteToDwordLE(area + OFFSET_LIBRARY_SIZE);
    parameter.text1 = Text(area + OFFSET_TEXT1);
    parameter.text2 = Text(area + OFFSET_TEXT2);
    parameter.text3 = Text(area + OFFSET_TEXT3);
    parameter.memoryStart = ByteToDwordLE(area + OFFSET_MEMORY_START);
    parameter.memorySize = ByteToDwordLE(area + OFFSET_MEMORY_SIZE);
    parameter.writeUnit = ByteToDwordLE(area + OFFSET_WRITE_UNIT);
    parameter.bootMode = ByteToDwordLE(area + OFFSET_BOOT_MODE);
    for (u32 i = 0; i < ExternalLoaderConfigurationParameter::SETTING_WORDS; ++i) {
        parameter.settings[i] = ByteToDwordLE(area + OFFSET_SETTINGS + 4 * i);
    }
    parameter.programTimeoutMs = ByteToDwordLE(area + OFFSET_PROGRAM_TIMEOUT);
    parameter.eraseSectorTimeoutMs = ByteToDwordLE(area + OFFSET_ERASE_TIMEOUT);
    parameter.sectors.clear();
    for (u32 i = 0; i < MAX_SECTORS; ++i) {
        const u32 size = ByteToDwordLE(area + OFFSET_SECTORS + 8 * i);
        const u32 count = ByteToDwordLE(area + OFFSET_SECTORS + 8 * i + 4);
        // Both words must be all ones to end the list; one that uses all 32 entries needs no end
        // mark.
        if (size == END_OF_LIST && count == END_OF_LIST) break;
        parameter.sectors.push_back({size, count});
    }
    if (!VerifyMemoryRange(parameter)) {
        return SetResult(qvlerr::FILE_CORRUPTED,
                         string_Format("The memory area information is invalid. (%s)", parameter.fileName.c_str()));
    }
    if (parameter.formatVersion != expectedVersion_) {
        return SetResult(qvlerr::FILE_CORRUPTED,
                         string_Format("The file format version is invalid. (%s)", parameter.fileName.c_str()));
    }
    return SetResult(0);
}

// Each product fits 64 bits, and leaving as soon as the sum exceeds the 32-bit memory size keeps
// the sum from wrapping too. Eight sectors of 0x2000 and one of 0x10000 match a memory size of
// 0x20000; an empty list matches only size 0.
bool ExternalLoaderConfiguration::VerifyMemoryRange(const ExternalLoaderConfigurationParameter& parameter)
{
    // Summed wide: a list whose sum only matches after wrapping is corrupt.
    u64 sum = 0;
    for (const auto& sector : parameter.sectors) {
        sum += u64{sector.size} * sector.count;
        if (sum > parameter.memorySize) return false;
    }
    return sum == parameter.memorySize;
}
