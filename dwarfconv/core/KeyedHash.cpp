#include "core/KeyedHash.h"

#include <exception>
#include <random>

namespace dwc::keyed {

uint64_t drawBase()
{
    uint64_t drawn = 0x9E3779B97F4A7C15;  // when the system has no randomness to give
    try {
        std::random_device device;
        drawn = uint64_t(device()) << 32 | device();
    } catch (const std::exception&) {
    }
    return 256 + drawn % (PRIME - 512);
}

}  // namespace dwc::keyed
