#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/core/Result.h"
#include "fuzz/common/FuzzSupport.h"
#include "image/HexBuffer.h"
#include "image/MemBuffer.h"
#include "image/OptBuffer.h"

namespace fuzz {

// Every data block of `a` is held, byte for byte, by `b`.
inline bool MemoryContained(const MemBuffer& a, const MemBuffer& b)
{
    u64 from = 0;
    u32 start = 0;
    u64 size = 0;
    std::vector<u8> left, right;
    while (from <= 0xFFFFFFFF && a.Find(static_cast<u32>(from), start, size)) {
        const u32 end = static_cast<u32>(start + size - 1);
        if (!b.IsFull(start, end)) return false;
        left.resize(size);
        right.resize(size);
        a.Read(start, left.data(), static_cast<u32>(size));
        b.Read(start, right.data(), static_cast<u32>(size));
        if (left != right) return false;
        from = u64{start} + size;
    }
    return true;
}

inline bool SameMemory(const MemBuffer& a, const MemBuffer& b)
{
    return MemoryContained(a, b) && MemoryContained(b, a);
}

// Option data and flags by type. The image file writes an absent protection
// setting as an empty value, which reads back as 0: the two are one setting.
inline std::map<u32, std::pair<std::vector<u8>, u32>> Options(const HexBuffer& image)
{
    std::map<u32, std::pair<std::vector<u8>, u32>> options;
    for (u32 type : image.GetAvailableOptionType())
        options[type] = {image.GetOptionData(type), image.GetOptionDataFlag(type)};
    auto protection = options.find(opttype::PROTECTION);
    if (protection != options.end() && protection->second.second == 0 &&
        std::all_of(protection->second.first.begin(), protection->second.first.end(), [](u8 b) { return b == 0; }))
        options.erase(protection);
    return options;
}

// The secure-loader password pair as a caller gets it: both blocks, or none
// when the image holds no usable pair. An image file carries only a whole
// pair, so half a pair read from one is no pair.
inline std::pair<std::vector<u8>, std::vector<u8>> SecureLoaderPair(const HexBuffer& image)
{
    const u32 size = image.GetSecureLoaderPasswordSize();
    std::vector<u8> first(size), second(size);
    if (size == 0 || image.GetSecureLoaderPassword(size, first.data(), second.data()) != 0) return {};
    return {first, second};
}

// What differs between two images, empty when nothing does: memory, option
// data and their flags, user keys, the secure-loader passwords and the
// secure-factory data.
inline std::string ImageDifference(const HexBuffer& a, const HexBuffer& b)
{
    if (!SameMemory(a.GetMemory(), b.GetMemory())) return "memory";
    if (Options(a) != Options(b)) return "options";
    if (a.GetUserKeys().size() != b.GetUserKeys().size()) return "user key count";
    for (const auto& [index, key] : a.GetUserKeys()) {
        auto other = b.GetUserKeys().find(index);
        if (other == b.GetUserKeys().end() || other->second.type != key.type || other->second.key != key.key)
            return "user key " + std::to_string(index);
    }
    if (SecureLoaderPair(a) != SecureLoaderPair(b)) return "secure-loader passwords";
    if (a.GetSecureFactoryData() != b.GetSecureFactoryData()) return "secure-factory data";
    return std::string();
}

// Saves the image as `kind` (with `flags`, for example encrypted) and loads
// the file into a fresh image, which must hold the same data: a loaded image
// saved and loaded again holds the same data.
inline void CheckRoundTrip(HexBuffer& image, u32 kind, u32 flags = 0, const std::string& password = std::string())
{
    if (image.IsROMMode()) return;
    ScratchFile file("roundtrip");
    if (!password.empty()) FUZZ_CHECK(image.SetCryptoPassword(password, 0) == 0);
    const u32 saved = image.SaveFile(file.Path(), kind, flags | HEX_FLAG_OVERWRITE);
    FUZZ_CHECK(saved == 0);
    HexBuffer again;
    if (!password.empty()) FUZZ_CHECK(again.SetCryptoPassword(password, 0) == 0);
    const u32 loaded = again.LoadFile(file.Path(), 0);
    if (loaded != 0) std::fprintf(stderr, "reload: %08X %s\n", loaded, GetResultInternalMessage().c_str());
    FUZZ_CHECK(loaded == 0);
    const std::string difference = ImageDifference(image, again);
    if (!difference.empty()) std::fprintf(stderr, "after the round trip: %s\n", difference.c_str());
    FUZZ_CHECK(difference.empty());
}

}  // namespace fuzz
