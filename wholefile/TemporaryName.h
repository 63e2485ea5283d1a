#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The name a temporary beside a target takes: the target's last name
// component, ".~" and sixteen hexadecimal digits of bits that nobody can
// know in advance, drawn anew for every name tried. No file that anyone
// makes beforehand, under any name, stands in a save's way or is taken for
// its temporary. Where the system takes no name that long, the component is
// first cut to a stem, so the temporary fits wherever its target does.
namespace wholefile {

inline constexpr size_t kTemporarySuffixLength = 18;
inline constexpr size_t kWholeComponent = SIZE_MAX;

// The temporary named by bits for the target component name, cut to its
// first stem characters (bytes on Linux, UTF-16 units on Windows).
template <class Char>
std::basic_string<Char> TemporaryName(const std::basic_string<Char>& name, uint64_t bits,
                                      size_t stem = kWholeComponent);
// Cuts the stem by at least the suffix's length, where no character is
// split; false when nothing is left to cut.
template <class Char>
bool ShortenStem(const std::basic_string<Char>& name, size_t* stem);

// The bits of the next name: the seam's where a test set them, else the
// system's random ones. 0 or the system's error.
int DrawNameBits(uint64_t* bits);
// The system's source of random bits; 0 or the system's error.
int RandomBits(uint64_t* bits);

}  // namespace wholefile
