/*
 * Reads an S-record file into a window of bytes and picks each level's fields out of it.
 * Load_Mot_NoxaDurra clears the image, sets up its window and lets Load fill it record by record;
 * FieldsOf then reads the filled window through BigEndian at the fixed addresses of the level
 * asked for.
 */
#include "firstgen/MotImage.h"

#include <cstring>
#include <string_view>

#include "link/FirmwareUpdate.h"
#include "link/SRecordLine.h"

namespace firstgen {

namespace {

constexpr uint32_t kFlashToolFirst = 0x30000;

// Where the image keeps a level's fields.
struct FieldPlaces {
    uint32_t version, half1, half2, name, kind, marker;
    bool halves;
};
constexpr FieldPlaces kEmulationPlaces{0x10000, 0x10004, 0x10006, 0x10008, 0x10018, 0x2FFF8, true};
constexpr FieldPlaces kFlashToolPlaces{0x3FF80, 0, 0, 0x3FF84, 0x3FF94, 0x3FFF8, false};

// Builds the value from the most significant byte down, so 12 34 reads as 0x1234; when Given
// returns null the whole word is absent.
template <class Word>
Word BigEndian(const MotImage& image, uint32_t address, Word absent)
{
    const uint8_t* p = image.window.Given(address, sizeof(Word));
    if (p == nullptr) {
        return absent;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < sizeof(Word); ++i) {
        value = value << 8 | p[i];
    }
    return Word(value);
}

bool Load(LineReader& in, MotImage* image)
{
    std::string_view line;
    if (in.Next(fwupd::kFirstLineMax, &line) != LineReader::Got::Line) {
        return false;
    }
    SRecordLine r;
    for (;;) {
        if (in.Next(fwupd::kRecordMax, &line) != LineReader::Got::Line) {
            return false;
        }
        if (ParseSRecordLine(line, &r) != SRecordParse::Ok || !MotCountAllowed(r, (line.size() - 4) / 2)) {
            return false;
        }
        if (r.type == '7' || r.type == '8' || r.type == '9') {
            // The end record must be the last thing in the file; a file that stops without one has
            // already failed at Next.
            return in.AtEnd();
        }
        if (r.type == '0' || r.data.empty()) {
            continue;
        }
        // Only data above the emulation level ask for the flash-tool level,
        // whichever record brings them.
        if (uint64_t(r.address) + r.data.size() > kFlashToolFirst) {
            // Sixteen bytes at 0x2FFF0 end exactly at 0x30000 and leave this unset; a seventeenth
            // sets it.
            image->isExist_ywj = true;
        }
        // A record the window refuses does not fail the load; it is only flagged, and reading goes
        // on.
        if (!image->window.Put(r.address, r.data.data(), r.data.size())) {
            image->outsideWindow = true;
        }
    }
}

}  // namespace

bool Load_Mot_NoxaDurra(LineReader& in, const EmuArea& window, MotImage* image)
{
    *image = MotImage{};
    if (image->window.Reset(window) && Load(in, image)) {
        return true;
    }
    *image = MotImage{};
    // Load writes into the image as it reads, so a late failure would otherwise leave the earlier
    // records behind.
    return false;
}

LevelFields FieldsOf(const MotImage& image, int level)
{
    const FieldPlaces& at = level == 0 ? kEmulationPlaces : kFlashToolPlaces;
    LevelFields f;
    f.version = BigEndian<uint32_t>(image, at.version, 0xFFFFFFFF);
    // The flash-tool places hold 0 for the halves, which is no address to read, so both keep
    // 0xFFFF.
    if (at.halves) {
        f.half1 = BigEndian<uint16_t>(image, at.half1, 0xFFFF);
        f.half2 = BigEndian<uint16_t>(image, at.half2, 0xFFFF);
    }
    if (const uint8_t* name = image.window.Given(at.name, 16)) {
        f.hasName = true;
        std::memcpy(f.name.data(), name, 16);
    }
    f.kind = BigEndian<uint32_t>(image, at.kind, 0xFFFFFFFF);
    f.marker = BigEndian<uint32_t>(image, at.marker, 0xFFFFFFFF);
    return f;
}

}  // namespace firstgen
