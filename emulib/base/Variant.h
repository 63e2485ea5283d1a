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

// The emulator facility recorder ships in the Windows build only; a native
// test build of the library defines QMX_WITH_RECORDER to run it on Linux.
#if defined(_WIN32) || defined(QMX_WITH_RECORDER)
inline constexpr bool kWithRecorder = true;
#else
inline constexpr bool kWithRecorder = false;
#endif

}  // namespace qmx
