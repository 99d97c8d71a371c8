# The Windows build (mingw-w64): the libraries that Linux takes from pkg-config come from here.
#   - Brotli: Debian's source (tools/debian-source.sh puts it in PELLMAR_BROTLI_SOURCE_DIR),
#     compiled for the target inside this build; libyaml (PELLMAR_YAML_SOURCE_DIR), yaml-cpp
#     (PELLMAR_YAML_CPP_SOURCE_DIR) and http-parser (PELLMAR_HTTP_PARSER_SOURCE_DIR) the same way.
#   - nlohmann/json and standalone Asio: the host's header-only packages, seen through a folder
#     of their own so that the rest of the host's /usr/include stays out of the cross build.
#   - Every program gets the UTF-8 code-page manifest.

# A library compiled from Debian's source tree in deps/<source> of the build (the cache
# variable PELLMAR_<VAR>_SOURCE_DIR overrides it), seen by the targets as PkgConfig::<VAR>:
#   pellmar_debian_source_library(VAR SOURCE DEV_PACKAGE HEADER INCLUDE_DIR SOURCE_GLOB...)
function(pellmar_debian_source_library var source dev_package header include_dir)
  set(PELLMAR_${var}_SOURCE_DIR "${CMAKE_BINARY_DIR}/deps/${source}" CACHE PATH
      "Debian's ${source} source tree (tools/debian-source.sh ${source} ${dev_package} DIR)")
  set(tree "${PELLMAR_${var}_SOURCE_DIR}")
  if(NOT EXISTS "${tree}/${include_dir}/${header}")
    message(FATAL_ERROR "no ${source} source in ${tree}; tools/build-windows.sh fetches it")
  endif()
  list(TRANSFORM ARGN PREPEND "${tree}/")
  file(GLOB sources ${ARGN})
  string(MAKE_C_IDENTIFIER "pellmar_${source}" target)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} SYSTEM PUBLIC "${tree}/${include_dir}")
  target_compile_options(${target} PRIVATE -w)
  add_library(PkgConfig::${var} ALIAS ${target})
endfunction()

pellmar_debian_source_library(BROTLI brotli libbrotli-dev brotli/decode.h c/include
  "c/common/*.c" "c/dec/*.c" "c/enc/*.c")
pellmar_debian_source_library(YAML_CPP yaml-cpp libyaml-cpp-dev yaml-cpp/yaml.h include
  "src/*.cpp" "src/contrib/*.cpp")
pellmar_debian_source_library(YAML libyaml libyaml-dev yaml.h include "src/*.c")
pellmar_debian_source_library(HTTP_PARSER http-parser libhttp-parser-dev http_parser.h . "http_parser.c")
# yaml-cpp's many files parse the same heavy headers; as one translation unit it compiles in a
# fraction of the time (its files share no names that would clash there; brotli's and libyaml's
# do, and libyaml's private header has no include guard).
set_target_properties(pellmar_yaml_cpp PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
# libyaml links statically here, and its sources take their version from its own build file.
file(STRINGS "${PELLMAR_YAML_SOURCE_DIR}/CMakeLists.txt" pellmar_yaml_version REGEX "^set \\(YAML_VERSION_[A-Z]+ [0-9]+\\)")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "YAML_VERSION_${part} ([0-9]+)" _ "${pellmar_yaml_version}")
  set(pellmar_yaml_${part} "${CMAKE_MATCH_1}")
  if(pellmar_yaml_${part} STREQUAL "")
    message(FATAL_ERROR "no YAML_VERSION_${part} in ${PELLMAR_YAML_SOURCE_DIR}/CMakeLists.txt")
  endif()
endforeach()
target_compile_definitions(pellmar_libyaml PUBLIC YAML_DECLARE_STATIC
  PRIVATE YAML_VERSION_MAJOR=${pellmar_yaml_MAJOR} YAML_VERSION_MINOR=${pellmar_yaml_MINOR}
  YAML_VERSION_PATCH=${pellmar_yaml_PATCH}
  "YAML_VERSION_STRING=\"${pellmar_yaml_MAJOR}.${pellmar_yaml_MINOR}.${pellmar_yaml_PATCH}\"")

set(pellmar_host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${pellmar_host_headers}")
foreach(entry nlohmann asio asio.hpp)
  if(NOT EXISTS "/usr/include/${entry}")
    message(FATAL_ERROR "/usr/include/${entry} is missing (nlohmann-json3-dev, libasio-dev)")
  endif()
  file(CREATE_LINK "/usr/include/${entry}" "${pellmar_host_headers}/${entry}" SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${pellmar_host_headers}")

# Windows 10 interfaces; no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

set(pellmar_manifest_object "${CMAKE_BINARY_DIR}/utf8_manifest.o")
execute_process(
  COMMAND "${CMAKE_RC_COMPILER}" -O coff -i utf8.rc -o "${pellmar_manifest_object}"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/cmake/windows"
  RESULT_VARIABLE manifest_result)
if(NOT manifest_result EQUAL 0)
  message(FATAL_ERROR "windres could not compile cmake/windows/utf8.rc")
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS " \"${pellmar_manifest_object}\"")

# Paths that the tests hand to Windows programs: wine shows the host's root as drive Z:.
set(PELLMAR_TEST_PATH_PREFIX "Z:")
