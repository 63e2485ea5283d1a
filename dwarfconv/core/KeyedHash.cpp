#include "core/KeyedHash.h"

#include <cstring>
#include <exception>
#include <random>

namespace dwc::keyed {

Key drawKey()
{
    // When the system has no randomness to give, a fixed key still spreads
    // keys that are not made against it.
    uint64_t drawn[3] = {0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9};
    try {
        std::random_device device;
        for (uint64_t& value : drawn) value = uint64_t(device()) << 32 | device();
    } catch (const std::exception&) {
    }
    return {256 + drawn[0] % (PRIME - 512), 1 + drawn[1] % (PRIME - 1), drawn[2] % PRIME};
}

size_t TextHash::operator()(std::string_view text) const
{
    const Key& key = runKey();
    uint64_t state = 0;
    size_t at = 0;
    for (; at + 4 <= text.size(); at += 4) {
        uint32_t value;
        std::memcpy(&value, text.data() + at, 4);
        state = step(state, value, key.base);
    }
    if (at < text.size()) {
        uint32_t value = 0;
        std::memcpy(&value, text.data() + at, text.size() - at);
        state = step(state, value, key.base);
    }
    return size_t(finish(state, text.size(), key));
}

}  // namespace dwc::keyed
