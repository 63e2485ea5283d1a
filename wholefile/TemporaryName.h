#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The names a temporary beside a target is tried under: the target's name
// with ".~" and two digits added, the first such name that no file holds.
// Where the system takes no name (or path) that long, the target's last
// name component is first cut to a stem, so that the temporary is no
// longer than the target.
namespace wholefile {

inline constexpr size_t kTemporarySuffixLength = 4;
inline constexpr uint32_t kTemporaryNames = 100;
inline constexpr size_t kWholeComponent = SIZE_MAX;

// The characters after which a path's last name component starts.
#ifdef _WIN32
inline constexpr const char* kComponentEnds = "\\/:";
#else
inline constexpr const char* kComponentEnds = "/";
#endif

// Temporary n of target, its last component cut to its first stem bytes.
std::string TemporaryName(const std::string& target, uint32_t n, size_t stem = kWholeComponent);
// Cuts the stem by at least the suffix's length, where no character is
// split; false when nothing is left to cut.
bool ShortenStem(const std::string& target, size_t* stem);

}  // namespace wholefile
