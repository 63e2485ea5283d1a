# One static library per layer folder: its own sources and the platform's
# bodies: on Linux those under platform/posix, on Windows those of the
# layer's folder below windows/ in the deliverable's root (windows/link for
# link/). Headers are included as "<folder>/<file>.h" relative to the
# deliverable's root folder, Windows ones as "windows/<folder>/<file>.h".
# A layer sees only the headers of itself and of the layers it links: each
# one publishes its headers through a folder of its own in the build tree
# that holds links to them and nothing else.
function(tessaro_layer name)
  cmake_parse_arguments(ARG "" "ROOT" "LINKS" ${ARGN})
  file(RELATIVE_PATH prefix ${ARG_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  if(WIN32)
    set(platform_folder ${ARG_ROOT}/windows/${prefix})
  else()
    set(platform_folder ${CMAKE_CURRENT_SOURCE_DIR}/platform/posix)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${platform_folder}/*.cpp)
  # A folder of declarations only is a header library.
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()

  set(include_root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${include_root})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${ARG_ROOT}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.inc
       ${platform_folder}/*.h)
  foreach(header ${headers})
    get_filename_component(folder ${include_root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${ARG_ROOT}/${header} ${include_root}/${header} SYMBOLIC)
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
  if(TARGET tessaro_test_pch)
    target_precompile_headers(${name} REUSE_FROM tessaro_test_pch)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# A build test that <name>.cpp of the calling folder, which includes a header
# of a layer above <layer>, fails to build against <layer>: that header is not
# on the layer's include path (gcc and clang word the refusal differently).
function(tessaro_layer_probe prefix name layer)
  add_library(layer_probe_${name} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(layer_probe_${name} PRIVATE ${layer})
  add_test(NAME ${prefix}_${name}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target layer_probe_${name})
  set_tests_properties(${prefix}_${name} PROPERTIES PASS_REGULAR_EXPRESSION "No such file or directory|file not found"
                                                    RUN_SERIAL TRUE)
endfunction()
