# Test programs, fakes and stand-ins are compiled for a short build: without
# optimisation and with line tables only where the build has debug
# information, and without libFuzzer's coverage hooks, which only the
# libraries the fuzz targets reach need. The libraries under test keep the
# build type's flags, so the end-to-end tests load them as shipped. Called at
# the top of the folder that holds them; its subfolders inherit the options.
macro(tessaro_test_build)
  get_directory_property(test_options COMPILE_OPTIONS)
  list(REMOVE_ITEM test_options -fsanitize=fuzzer-no-link)
  list(APPEND test_options -O0 $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${test_options}")
  tessaro_quick_link()
endmacro()

# The programs only this build runs (tests, fuzz targets) are linked with
# lld, a fraction of the GNU linker's time on their debug information; the
# deliverables keep the default linker.
find_program(TESSARO_LLD ld.lld)
macro(tessaro_quick_link)
  if(TESSARO_LLD AND NOT WIN32)
    add_link_options(-fuse-ld=lld)
  endif()
endmacro()

# GoogleTest and the standard headers that nearly every test file includes,
# parsed once per build folder instead of once per file: the test programs of
# a folder reuse the header that this program precompiles with their flags.
# The arguments are the build's GoogleTest libraries.
function(tessaro_test_pch)
  add_executable(tessaro_test_pch ${PROJECT_SOURCE_DIR}/tests/TestPch.cpp)
  target_link_libraries(tessaro_test_pch PRIVATE ${ARGN})
  target_precompile_headers(tessaro_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <array> <cstdint> <cstring> <deque> <filesystem> <fstream> <functional> <map>
    <memory> <optional> <set> <string> <vector>)
endfunction()
