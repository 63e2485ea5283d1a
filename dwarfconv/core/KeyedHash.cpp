#include "core/KeyedHash.h"

#include <bit>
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
    // Seven bytes a value, the first the lowest, keep each below the prime:
    // a load of eight is cut to its first seven.
    constexpr size_t BYTES = 7;
    constexpr uint64_t SEVEN = (uint64_t(1) << 56) - 1;
    const Key& key = runKey();
    uint64_t state = 0;
    size_t at = 0;
    for (; at + 8 <= text.size(); at += BYTES) {
        uint64_t value;
        std::memcpy(&value, text.data() + at, 8);
        if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
        state = step(state, value & SEVEN, key.base);
    }
    if (at < text.size()) {
        uint8_t rest[8] = {};
        std::memcpy(rest, text.data() + at, text.size() - at);
        uint64_t value;
        std::memcpy(&value, rest, 8);
        if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
        state = step(state, value & SEVEN, key.base);
    }
    return size_t(finish(state, text.size(), key));
}

}  // namespace dwc::keyed
