# TESSARO_SANITIZE builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer; TESSARO_FUZZ adds the coverage hooks of
# libFuzzer (clang only) and the fuzz targets, and implies the sanitizers.
option(TESSARO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TESSARO_FUZZ "Build the libFuzzer targets of fuzz/ (clang)" OFF)

if(TESSARO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TESSARO_FUZZ needs clang: libFuzzer is part of its runtime")
  endif()
  set(TESSARO_SANITIZE ON CACHE BOOL "" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TESSARO_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${sanitizers})
  add_link_options(${sanitizers})
endif()

# Shared libraries are linked with every symbol resolved, except in a
# sanitizer build: there the program that loads them brings the runtime.
if(TESSARO_SANITIZE)
  set(TESSARO_NO_UNDEFINED "")
else()
  set(TESSARO_NO_UNDEFINED -Wl,--no-undefined)
endif()
