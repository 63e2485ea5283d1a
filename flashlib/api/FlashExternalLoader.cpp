/*
 * Switches the external memory of a session on or off from a configuration file, and copies such a
 * file's contents into a caller's record without needing a session; both paths leave reading and
 * checking the file to ExternalLoaderConfiguration.
 */
#include <algorithm>

#include "api/DeviceInfo.h"
#include "api/ExternalLoaderConfiguration.h"
#include "api/Flash.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"

u32 Flash::SetupExternalLoader(const char* file)
{
    SetResult(0);
    DeviceInfo& device = GetDevice();
    if (device.deviceType == PROTOCOL_MRL || !device.externalMemory) return SetResult(qvlerr::NOT_SUPPORTED);
    // The old configuration and its memory area go first, so a null or empty name, or a file that
    // fails to load, leaves the device with neither.
    device.externalLoader.Initialize();
    device.memory.RemoveArea(AREA_EXTERNAL_FLASH);
    if (file == nullptr || *file == '\0') return 0;
    const u32 result = device.externalLoader.LoadFile(file);
    if (result != 0) return result;
    return device.CreateExternalMemoryInfo();
}

u32 Flash::GetExternalLoaderInfo(const char* file, tag_QVL_ExternalLoaderInfo* info)
{
    ExternalLoaderConfiguration configuration;
    // A std::string must not be built from null, so null becomes an empty name. A failed load
    // returns before info is written.
    const u32 result = configuration.LoadFile(file != nullptr ? file : "");
    if (result != 0) return result;
    const ExternalLoaderConfigurationParameter& p = configuration.GetParameter();
    string_CopyTo(p.text1, info->text1, sizeof info->text1, true);
    string_CopyTo(p.text2, info->text2, sizeof info->text2, true);
    string_CopyTo(p.text3, info->text3, sizeof info->text3, true);
    info->startAddress = p.memoryStart;
    info->size = p.memorySize;
    info->writeUnit = p.writeUnit;
    const size_t count = std::min<size_t>(p.sectors.size(), ExternalLoaderConfiguration::MAX_SECTORS);
    info->sectorListCount = static_cast<u8>(count);
    for (size_t i = 0; i < count; ++i) {
        info->sectorSizes[i] = p.sectors[i].size;
        info->sectorCounts[i] = p.sectors[i].count;
    }
    return SetResult(0);
}
