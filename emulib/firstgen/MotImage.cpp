#include "firstgen/MotImage.h"

#include <cstring>

#include "link/FirmwareUpdate.h"
#include "link/SRecordLine.h"

namespace firstgen {

namespace {

constexpr size_t kFirstLineMax = 127;
constexpr uint32_t kFlashToolFirst = 0x30000;

// Where the image keeps a level's fields.
struct FieldPlaces {
    uint32_t version, half1, half2, name, kind, marker;
    bool halves;
};
constexpr FieldPlaces kEmulationPlaces{0x10000, 0x10004, 0x10006, 0x10008, 0x10018, 0x2FFF8, true};
constexpr FieldPlaces kFlashToolPlaces{0x3FF80, 0, 0, 0x3FF84, 0x3FF94, 0x3FFF8, false};

// The bytes of the block that holds all `count` bytes at `address`.
const uint8_t* Field(const MotImage& image, uint32_t address, uint32_t count)
{
    for (const MotImage::Block& b : image.blocks) {
        if (address >= b.address && uint64_t(address) + count <= uint64_t(b.address) + b.data.size()) {
            return b.data.data() + (address - b.address);
        }
    }
    return nullptr;
}

template <class Word>
Word BigEndian(const MotImage& image, uint32_t address, Word absent)
{
    const uint8_t* p = Field(image, address, sizeof(Word));
    if (p == nullptr) {
        return absent;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < sizeof(Word); ++i) {
        value = value << 8 | p[i];
    }
    return Word(value);
}

}  // namespace

bool Load_Mot_NoxaDurra(std::string_view text, MotImage* image)
{
    *image = MotImage{};
    MotImage loaded;
    const size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos || firstEnd > kFirstLineMax + 1) {
        return false;
    }
    MotImage::Block open;
    const auto append = [&] {
        if (!open.data.empty()) {
            loaded.blocks.push_back(std::move(open));
        }
        open = MotImage::Block{};
    };
    for (size_t at = firstEnd + 1; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            return false;
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        SRecordLine r;
        if (ParseSRecordLine(line, &r) != SRecordParse::Ok || !MotCountAllowed(r, (line.size() - 4) / 2)) {
            return false;
        }
        if (r.type == '7' || r.type == '8' || r.type == '9') {
            append();
            if (at != text.size()) {
                return false;
            }
            *image = std::move(loaded);
            return true;
        }
        if (r.type == '0') {
            continue;
        }
        const uint64_t openEnd = uint64_t(open.address) + open.data.size();
        // A gap, or a block that would grow past its limit, starts a new block.
        if (open.data.empty() || openEnd != r.address || open.data.size() + r.data.size() > kMotBlockMax) {
            append();
            open.address = r.address;
        }
        open.data.insert(open.data.end(), r.data.begin(), r.data.end());
        // Only data above the emulation level ask for the flash-tool level.
        if (!open.data.empty() && open.address >= kFlashToolFirst) {
            loaded.isExist_ywj = true;
        }
    }
    return false;
}

LevelFields FieldsOf(const MotImage& image, int level)
{
    const FieldPlaces& at = level == 0 ? kEmulationPlaces : kFlashToolPlaces;
    LevelFields f;
    f.version = BigEndian<uint32_t>(image, at.version, 0xFFFFFFFF);
    if (at.halves) {
        f.half1 = BigEndian<uint16_t>(image, at.half1, 0xFFFF);
        f.half2 = BigEndian<uint16_t>(image, at.half2, 0xFFFF);
    }
    if (const uint8_t* name = Field(image, at.name, 16)) {
        f.hasName = true;
        std::memcpy(f.name.data(), name, 16);
    }
    f.kind = BigEndian<uint32_t>(image, at.kind, 0xFFFFFFFF);
    f.marker = BigEndian<uint32_t>(image, at.marker, 0xFFFFFFFF);
    return f;
}

}  // namespace firstgen
