# Embedded pages: every file of dist/ is compressed with Brotli at build time and compiled into
# a target as constant byte arrays, keyed "/" + its file name.
#
# Included by the top CMakeLists (defines pellmar_attach_pages), and run by itself in script
# mode to write the generated source from the compressed files.

if(CMAKE_SCRIPT_MODE_FILE)
  # Inputs: PAGE_NAMES ("|"-separated file names), PAGE_DIR (folder of the .br files), OUTPUT.
  string(REPLACE "|" ";" names "${PAGE_NAMES}")
  set(arrays "")
  set(entries "")
  set(index 0)
  foreach(name IN LISTS names)
    file(READ "${PAGE_DIR}/${name}.br" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kPage${index}[] = {\n    ${bytes}\n};\n")
    string(APPEND entries "    {\"/${name}\", {kPage${index}, sizeof kPage${index}}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    set(table "const PageAsset* const kPages = nullptr;\nconstexpr std::size_t kPageCount = 0;\n")
  else()
    set(table "const PageAsset kPages[] = {\n${entries}};\nconstexpr std::size_t kPageCount = ${index};\n")
  endif()
  file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from dist/; do not edit.
#include \"config/page_store.h\"

namespace config {
namespace {

${arrays}
${table}
}  // namespace

EmbeddedPageTable embedded_pages() { return EmbeddedPageTable{std::span<const PageAsset>(kPages, kPageCount)}; }

}  // namespace config
")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

function(pellmar_attach_pages target)
  find_program(PELLMAR_BROTLI brotli REQUIRED)
  set(page_dir "${CMAKE_BINARY_DIR}/pages")
  file(MAKE_DIRECTORY "${page_dir}")
  file(GLOB page_files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/dist/*")
  list(SORT page_files)
  set(names "")
  set(compressed "")
  foreach(page IN LISTS page_files)
    get_filename_component(name "${page}" NAME)
    add_custom_command(
      OUTPUT "${page_dir}/${name}.br"
      COMMAND "${PELLMAR_BROTLI}" --force --best -o "${page_dir}/${name}.br" "${page}"
      DEPENDS "${page}"
      COMMENT "Compressing page ${name}"
      VERBATIM)
    list(APPEND names "${name}")
    list(APPEND compressed "${page_dir}/${name}.br")
  endforeach()
  string(REPLACE ";" "|" joined "${names}")
  set(generated "${page_dir}/embedded_pages.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${CMAKE_COMMAND}" "-DPAGE_NAMES=${joined}" "-DPAGE_DIR=${page_dir}" "-DOUTPUT=${generated}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${compressed} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding ${CMAKE_SOURCE_DIR}/dist"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")
endfunction()
