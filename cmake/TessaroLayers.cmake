# One static library per layer folder: its own sources and, on this platform,
# the sources under platform/posix. Headers are included as "<folder>/<file>.h"
# relative to the deliverable's root folder. A layer sees only the headers of
# itself and of the layers it links: each one publishes its headers through a
# folder of its own in the build tree that holds links to them and nothing else.
function(tessaro_layer name)
  cmake_parse_arguments(ARG "" "ROOT" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/platform/posix/*.cpp)
  # A folder of declarations only is a header library.
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()

  file(RELATIVE_PATH prefix ${ARG_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${include_root})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.inc
       ${CMAKE_CURRENT_SOURCE_DIR}/platform/posix/*.h)
  foreach(header ${headers})
    get_filename_component(folder ${include_root}/${prefix}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${include_root}/${prefix}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${name} ${scope} ${include_root})
  if(ARG_LINKS)
    target_link_libraries(${name} ${scope} ${ARG_LINKS})
  endif()
endfunction()

# A GoogleTest program from every *.cpp of the calling test folder.
function(tessaro_test_folder name)
  cmake_parse_arguments(ARG "" "" "LINKS;DEFINES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
