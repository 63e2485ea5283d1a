#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The firmware image of the older emulators: a Motorola S-record file read
// strictly into blocks of at most 0x20000 bytes, and the version fields,
// names, firmware kinds and markers it holds for the emulator's levels.
namespace firstgen {

inline constexpr uint32_t kMotBlockMax = 0x20000;

struct MotImage {
    struct Block {
        uint32_t address = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Block> blocks;
    // Whether the image has data for the flash-tool level (above 0x2FFFF).
    bool isExist_ywj = false;
};

// Reads the file's text as text mode hands it out: its first line is
// skipped; then S0 to S3 records and one S7, S8 or S9 that ends the file.
// Upper-case hexadecimal digits only, counts and checksums must agree, and a
// line feed follows each checksum directly (the Windows build's text mode has
// already turned CR LF into LF; elsewhere a carriage return fails the load).
// False leaves `image` empty.
bool Load_Mot_NoxaDurra(std::string_view text, MotImage* image);

// The fields of one level as the image holds them; a word the image lacks
// has all bits set and a name it lacks is absent.
struct LevelFields {
    uint32_t version = 0xFFFFFFFF;
    uint16_t half1 = 0xFFFF;
    uint16_t half2 = 0xFFFF;
    bool hasName = false;
    std::array<char, 16> name{};
    uint32_t kind = 0xFFFFFFFF;
    uint32_t marker = 0xFFFFFFFF;
};
// Level 0 is the emulation level, level 2 the flash-tool level.
LevelFields FieldsOf(const MotImage& image, int level);

}  // namespace firstgen
