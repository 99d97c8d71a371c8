# The Windows build (mingw-w64): the libraries that Linux takes from pkg-config come from here.
#   - Brotli: Debian's source (tools/debian-source.sh puts it in PELLMAR_BROTLI_SOURCE_DIR),
#     compiled for the target inside this build; yaml-cpp the same way (PELLMAR_YAML_CPP_SOURCE_DIR).
#   - nlohmann/json and standalone Asio: the host's header-only packages, seen through a folder
#     of their own so that the rest of the host's /usr/include stays out of the cross build.
#   - Every program gets the UTF-8 code-page manifest.

set(PELLMAR_BROTLI_SOURCE_DIR "${CMAKE_BINARY_DIR}/deps/brotli" CACHE PATH
    "Debian's brotli source tree (tools/debian-source.sh brotli libbrotli-dev DIR)")
if(NOT EXISTS "${PELLMAR_BROTLI_SOURCE_DIR}/c/include/brotli/decode.h")
  message(FATAL_ERROR "no brotli source in ${PELLMAR_BROTLI_SOURCE_DIR}; tools/build-windows.sh fetches it")
endif()
file(GLOB pellmar_brotli_sources
  "${PELLMAR_BROTLI_SOURCE_DIR}/c/common/*.c"
  "${PELLMAR_BROTLI_SOURCE_DIR}/c/dec/*.c"
  "${PELLMAR_BROTLI_SOURCE_DIR}/c/enc/*.c")
add_library(pellmar_brotli STATIC ${pellmar_brotli_sources})
target_include_directories(pellmar_brotli SYSTEM PUBLIC "${PELLMAR_BROTLI_SOURCE_DIR}/c/include")
target_compile_options(pellmar_brotli PRIVATE -w)
add_library(PkgConfig::BROTLI ALIAS pellmar_brotli)

set(PELLMAR_YAML_CPP_SOURCE_DIR "${CMAKE_BINARY_DIR}/deps/yaml-cpp" CACHE PATH
    "Debian's yaml-cpp source tree (tools/debian-source.sh yaml-cpp libyaml-cpp-dev DIR)")
if(NOT EXISTS "${PELLMAR_YAML_CPP_SOURCE_DIR}/include/yaml-cpp/yaml.h")
  message(FATAL_ERROR "no yaml-cpp source in ${PELLMAR_YAML_CPP_SOURCE_DIR}; tools/build-windows.sh fetches it")
endif()
file(GLOB pellmar_yaml_cpp_sources
  "${PELLMAR_YAML_CPP_SOURCE_DIR}/src/*.cpp"
  "${PELLMAR_YAML_CPP_SOURCE_DIR}/src/contrib/*.cpp")
add_library(pellmar_yaml_cpp STATIC ${pellmar_yaml_cpp_sources})
target_include_directories(pellmar_yaml_cpp SYSTEM PUBLIC "${PELLMAR_YAML_CPP_SOURCE_DIR}/include")
target_compile_options(pellmar_yaml_cpp PRIVATE -w)
add_library(PkgConfig::YAML_CPP ALIAS pellmar_yaml_cpp)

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
