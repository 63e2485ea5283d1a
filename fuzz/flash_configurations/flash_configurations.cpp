// A flash configuration file as it lies in an installation: loaded, every
// device looked up, and its product header built in both forms. A write
// command that does not fit the header must be refused, never written past it.
#include <cstddef>
#include <cstdint>

#include "families/mrl/FlashConfiguration.h"
#include "families/mrl/UtilityMRL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FlashConfiguration config;
    if (config.LoadText(data, static_cast<u32>(size), "fuzz") != 0) return 0;
    for (const FlashConfigurationParameter& device : config.GetDevices()) {
        FlashConfigurationParameter found;
        if (!config.FindParameter(device.jedecId, found)) __builtin_trap();
        UtilityMRL::FlashImage::CreateProductHeader(MRL_FAMILY_MRLTX, UtilityMRL::PRODUCT_HEADER_SIZE, found);
        UtilityMRL::FlashImage::CreateProductHeader(MRL_FAMILY_MRLWX, UtilityMRL::PRODUCT_HEADER_SIZE, found);
    }
    return 0;
}
