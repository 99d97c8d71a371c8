# The build step of the pages: small projects build front-end folders of their own through
# cmake/pages.cmake, as the application's build does with dist/, and the test looks at what the
# build made or how it failed.
#
# Run by CTest in script mode. Inputs: PAGES_CMAKE, WORK_DIR, GENERATOR, MAKE_PROGRAM.
cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# Writes the project `name` with the given files (pairs of a path below dist/ and the name of the
# variable that holds its text: texts hold semicolons, which a list would split), configures
# and builds it; out_result and out_output receive the build's exit code and its output.
function(build_pages name out_result out_output)
  set(root "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(page_build_probe NONE)\n"
    "include(\"${PAGES_CMAKE}\")\n"
    "pellmar_build_pages(generated \"\${CMAKE_SOURCE_DIR}/dist\")\n"
    "add_custom_target(pages ALL DEPENDS \"\${generated}\")\n")
  set(files ${ARGN})
  list(LENGTH files count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR text_at "${at} + 1")
    list(GET files ${at} path)
    list(GET files ${text_at} text)
    file(WRITE "${root}/dist/${path}" "${${text}}")
  endforeach()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
    RESULT_VARIABLE configured OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
  if(NOT configured EQUAL 0)
    fail("${name}: the probe project does not configure:\n${configure_output}")
  endif()
  rebuild_pages(${name} result output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(rebuild_pages name out_result out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/${name}/build"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(look "body { color: red; }\n.status { margin: 0; }\n")
set(helper "function one() { return 1; }\n")
set(page_source [=[<!DOCTYPE html>
<style>
/* @include shared/look.css */
p { margin: 0; }
</style>
<script>
/* @include shared/helper.js */
one();
</script>
]=])
set(page_built [=[<!DOCTYPE html>
<style>
body { color: red; }
.status { margin: 0; }
p { margin: 0; }
</style>
<script>
function one() { return 1; }
one();
</script>
]=])

# A page with two markers: each becomes the text of its file; the shared parts are not pages.
set(index "<!DOCTYPE html>\n")
build_pages(inlined result output
  a.html page_source index.html index shared/look.css look shared/helper.js helper)
set(built_dir "${WORK_DIR}/inlined/build/pages")
if(NOT result EQUAL 0)
  fail("inlined: the build fails:\n${output}")
else()
  file(READ "${built_dir}/html/a.html" built)
  if(NOT built STREQUAL page_built)
    fail("inlined: the built page is\n${built}\ninstead of\n${page_built}")
  endif()
  if(built MATCHES "@include")
    fail("inlined: the built page still holds a marker")
  endif()
  file(READ "${built_dir}/embedded_pages.cpp" table)
  if(NOT table MATCHES "\"/a\\.html\"" OR NOT table MATCHES "\"/index\\.html\"")
    fail("inlined: the table lacks a page:\n${table}")
  endif()
  if(table MATCHES "look|helper|shared")
    fail("inlined: a shared part is embedded as a page")
  endif()
  # What is embedded is the built page, compressed.
  find_program(BROTLI brotli REQUIRED)
  execute_process(COMMAND "${BROTLI}" --decompress --stdout "${built_dir}/a.html.br"
    RESULT_VARIABLE decoded OUTPUT_VARIABLE embedded)
  if(NOT decoded EQUAL 0 OR NOT embedded STREQUAL page_built)
    fail("inlined: the compressed page is not the built one:\n${embedded}")
  endif()

  # A change of a shared part alone builds the page again.
  file(WRITE "${WORK_DIR}/inlined/dist/shared/look.css" "body { color: blue; }\n")
  rebuild_pages(inlined result output)
  file(READ "${built_dir}/html/a.html" built)
  if(NOT result EQUAL 0 OR NOT built MATCHES "body { color: blue; }\np { margin: 0; }")
    fail("inlined: after a change of shared/look.css the built page is\n${built}\n${output}")
  endif()
endif()

# Markers that the build cannot honour fail it, with a message that names the page and the fault.
set(cases
  "missing|shared/gone.css|page b.html: its marker names shared/gone.css, which is no file of"
  "nested|shared/nest.css|page b.html: the shared part shared/nest.css holds a marker itself"
  "malformed||page b.html: a marker is not of the form")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 part)
  list(GET fields 2 expected)
  set(page "<style>\n/* @include ${part} */\n</style>\n")
  set(nest "/* @include shared/look.css */\n")
  build_pages(${name} result output b.html page shared/nest.css nest shared/look.css look)
  if(result EQUAL 0)
    fail("${name}: the build succeeds")
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    fail("${name}: the build's output does not say \"${expected}\":\n${output}")
  endif()
endforeach()
