#pragma once
// A mutation that byte flips seldom make: a DIE's DW_AT_type,
// DW_AT_specification or DW_AT_sibling value pointed at another DIE of its
// unit, so that rules which follow references meet DIEs that other rules
// change or leave out.
#include <cstdint>
#include <random>
#include <span>

namespace fuzz {

// Rewrites one such value of the ELF32 image's .debug_info in place; false
// when the image has none whose new target fits its form.
bool pointReferenceElsewhere(std::span<uint8_t> image, std::mt19937& random);

}  // namespace fuzz
