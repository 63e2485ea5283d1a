// The parameter area of an external-loader configuration file, and the
// memory areas made from it for a device with external memory.
#include <algorithm>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/ExternalLoaderConfiguration.h"
#include "api/core/ApiConstants.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    std::vector<u8> area(ExternalLoaderConfiguration::PARAMETER_AREA_SIZE, 0xFF);
    std::copy_n(data, std::min(size, area.size()), area.begin());
    ExternalLoaderConfiguration configuration;
    ExternalLoaderConfigurationParameter parameter;
    if (configuration.ParseParameterArea(area.data(), parameter) != 0) return 0;
    DeviceInfo device;
    tag_QVL_MemoryAreaInfo window = MemoryInfo::CreateMemoryArea(AREA_EXTERNAL_FLASH, 100);
    window.start = 0x60000000;
    window.size = 0x04000000;
    device.externalMemoryAreas.push_back(window);
    device.CreateExternalMemoryInfo();
    return 0;
}
