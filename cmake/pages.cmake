# Embedded pages: every file of dist/ is built into one self-contained page (each marker
# "/* @include shared/<file> */" replaced by the text of that file of dist/), compressed with
# Brotli at build time and compiled into a target as constant byte arrays, keyed "/" + its file
# name. The files in the folders of dist/ are the shared parts, never pages of their own.
#
# Included by the top CMakeLists (defines pellmar_attach_pages), and run by itself in script
# mode to build one page (INLINE_PAGE) or to write the generated source from the compressed files.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED INLINE_PAGE)
  # Inputs: INLINE_PAGE (the page's source), PAGE_ROOT (the folder the markers' paths are relative
  # to), OUTPUT (the built page). Shared parts do not nest, so the built page holds no marker.
  get_filename_component(page_name "${INLINE_PAGE}" NAME)
  file(READ "${INLINE_PAGE}" page)
  set(marker_regex "/\\*[ \t]*@include[ \t]+([^ \t*]+)[ \t]*\\*/")
  while(page MATCHES "${marker_regex}")
    set(marker "${CMAKE_MATCH_0}")
    set(part "${CMAKE_MATCH_1}")
    if(NOT EXISTS "${PAGE_ROOT}/${part}" OR IS_DIRECTORY "${PAGE_ROOT}/${part}")
      message(FATAL_ERROR "page ${page_name}: its marker names ${part}, which is no file of ${PAGE_ROOT}")
    endif()
    file(READ "${PAGE_ROOT}/${part}" text)
    if(text MATCHES "@include")
      message(FATAL_ERROR "page ${page_name}: the shared part ${part} holds a marker itself; shared parts do not nest")
    endif()
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "${marker}" "${text}" page "${page}")
  endwhile()
  if(page MATCHES "@include")
    message(FATAL_ERROR "page ${page_name}: a marker is not of the form /* @include shared/<file> */")
  endif()
  file(WRITE "${OUTPUT}" "${page}")
  return()
endif()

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

# Builds the pages of dist_dir under ${CMAKE_BINARY_DIR}/pages (the built page in html/, its
# compressed form beside it) and sets out_var to the generated source that embeds them.
function(pellmar_build_pages out_var dist_dir)
  find_program(PELLMAR_BROTLI brotli REQUIRED)
  set(page_dir "${CMAKE_BINARY_DIR}/pages")
  file(MAKE_DIRECTORY "${page_dir}/html")
  file(GLOB page_files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${dist_dir}/*")
  file(GLOB_RECURSE shared_parts LIST_DIRECTORIES false CONFIGURE_DEPENDS "${dist_dir}/*/*")
  list(SORT page_files)
  set(names "")
  set(compressed "")
  foreach(page IN LISTS page_files)
    get_filename_component(name "${page}" NAME)
    add_custom_command(
      OUTPUT "${page_dir}/html/${name}" "${page_dir}/${name}.br"
      COMMAND "${CMAKE_COMMAND}" "-DINLINE_PAGE=${page}" "-DPAGE_ROOT=${dist_dir}"
              "-DOUTPUT=${page_dir}/html/${name}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      COMMAND "${PELLMAR_BROTLI}" --force --best -o "${page_dir}/${name}.br" "${page_dir}/html/${name}"
      DEPENDS "${page}" ${shared_parts} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      COMMENT "Building page ${name}"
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
    COMMENT "Embedding ${dist_dir}"
    VERBATIM)
  set(${out_var} "${generated}" PARENT_SCOPE)
endfunction()

function(pellmar_attach_pages target)
  pellmar_build_pages(generated "${CMAKE_SOURCE_DIR}/dist")
  target_sources(${target} PRIVATE "${generated}")
endfunction()
