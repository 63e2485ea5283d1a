# The Windows build (cmake/mingw-w64-x86_64.cmake): GoogleTest from Debian's
# sources, and the test programs run under Wine in a prefix of the build
# folder, which one fixture test creates once per run.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
# Large translation units exceed the object format's default section count.
add_compile_options(-Wa,-mbig-obj)

if(DEFINED ENV{TESSARO_CRYPTOPP_ROOT})
  set(cryptopp_default $ENV{TESSARO_CRYPTOPP_ROOT})
else()
  set(cryptopp_default $ENV{HOME}/.cache/tessaro/cryptopp-mingw64)
endif()
set(TESSARO_CRYPTOPP_ROOT ${cryptopp_default} CACHE PATH "Crypto++ cross-built for Windows by scripts/bootstrap")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(TESSARO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TESSARO_WINE /usr/lib/wine/wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/run_on_wine.sh ${TESSARO_WINEPREFIX} ${TESSARO_WINE})

# A Windows test program run whole as one test under Wine, once the prefix
# exists; tests that need a fixture of their own name it in FIXTURES.
function(tessaro_windows_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} gtest gmock gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_precompile_headers(${name} REUSE_FROM tessaro_test_pch)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "wineprefix;${ARG_FIXTURES}" TIMEOUT 120)
endfunction()
