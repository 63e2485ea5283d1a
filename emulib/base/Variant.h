#pragma once

// Which library this source tree is compiled into. The first-version library
// defines QMX_FIRST_VERSION for its whole target; both libraries share one
// definition of every operation and pick the first-version form with
// `if constexpr`, never with a run-time switch.
namespace qmx {

#ifdef QMX_FIRST_VERSION
inline constexpr bool kFirstVersion = true;
#else
inline constexpr bool kFirstVersion = false;
#endif

#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

}  // namespace qmx
