#pragma once

#include <array>
#include <cstdint>

#include "link/AreaImage.h"
#include "link/EmuDef.h"
#include "link/LineReader.h"

// The firmware image of the older emulators: a Motorola S-record file read
// strictly, record by record, into the bytes it gives for the emulator's
// monitor window, and the version fields, names, firmware kinds and markers
// it holds for the emulator's levels.
namespace firstgen {

// A level download sends the image in blocks of at most this many bytes.
inline constexpr uint32_t kMotBlockMax = 0x20000;

struct MotImage {
    // The window's bytes, each address once: a record given twice holds
    // the later one's bytes, as the level would.
    AreaImage window;
    // Whether the image has data for the flash-tool level (above 0x2FFFF).
    bool isExist_ywj = false;
    // Whether the file has data outside the window, which no level download
    // can take.
    bool outsideWindow = false;
};

// Reads the file's lines as text mode hands them out: its first line is
// skipped; then S0 to S3 records and one S7, S8 or S9 that ends the file.
// Upper-case hexadecimal digits only, counts and checksums must agree, and a
// line feed follows each checksum directly (the Windows build's text mode has
// already turned CR LF into LF; elsewhere a carriage return fails the load).
// False leaves `image` empty.
bool Load_Mot_NoxaDurra(LineReader& in, const EmuArea& window, MotImage* image);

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
