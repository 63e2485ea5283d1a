#pragma once
// What the compile units' producer strings say about the tool chain that
// built an image.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dwc {

struct ProducerVerdict {
    // No producer without "Tessaro": units that name none count as the
    // maker's.
    bool ownToolchain = true;
    // Some producer names "LLVM".
    bool llvm = false;
    // The first ORVC producer is of version V3.08.00 or later, or names no
    // version; false without an ORVC producer.
    bool orvcCurrent = false;

    // The load-address fix is for images that the maker's older compilers
    // built.
    bool needsLoadAddressFix() const { return ownToolchain && !orvcCurrent; }
};

// What one producer names.
struct ProducerMarks {
    bool tessaro = false;  // "Tessaro": the maker's tool chain
    bool llvm = false;
    bool orvc = false;  // the maker's ORV compiler, whose version matters
    bool operator==(const ProducerMarks&) const = default;
};
ProducerMarks marksOf(std::string_view producer);

// The marks of the texts [start, end) of bytes for starts from the highest
// down, in that order, all ending at end: many producers that are one text,
// or its suffixes, cost one look at the text.
std::vector<ProducerMarks> marksOfSuffixes(const char* bytes, size_t end, std::span<const size_t> starts);

// The verdict on the producers of the units in order, each given by its
// marks (none for a unit that names none); text gives the producer of the
// unit of that index, asked only of the first unit marked ORVC.
ProducerVerdict judgeProducers(std::span<const std::optional<ProducerMarks>> units,
                               const std::function<std::string_view(size_t unit)>& text);

// The verdict on an image whose .debug_info is missing or cannot be read:
// nothing says it is the maker's.
ProducerVerdict unreadProducers();

// The version check of one ORVC producer.
bool isCurrentOrvcVersion(std::string_view producer);

// "3.08.00" -> 3, 8, 0; a part too large for 32 bits counts as the largest
// value.
std::vector<int32_t> splitVersion(std::string_view text);

}  // namespace dwc
