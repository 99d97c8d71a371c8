# Build-wide checks of the test lanes (tools/test.sh): warnings as errors, sanitizers compiled
# into every target, and the coverage instrumentation that the fuzz targets need.

option(PELLMAR_WERROR "Treat compiler warnings as errors" OFF)
set(PELLMAR_SANITIZE "" CACHE STRING
  "Sanitizers compiled into every target (address,undefined or thread); empty for none")
option(PELLMAR_FUZZ "Build the libFuzzer targets of tests/fuzz (clang only)" OFF)

if(PELLMAR_WERROR)
  add_compile_options(-Werror)
endif()

if(PELLMAR_SANITIZE)
  # Frame pointers keep the reports' stacks whole at any optimisation level.
  add_compile_options(-fsanitize=${PELLMAR_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${PELLMAR_SANITIZE})
  if(PELLMAR_SANITIZE MATCHES "undefined")
    # Undefined behaviour ends the program like a memory error does, so no report scrolls past.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(PELLMAR_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PELLMAR_FUZZ needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

# Gives a library the coverage feedback libFuzzer steers by; a no-op unless fuzz targets are built.
function(pellmar_fuzz_instrument target)
  if(PELLMAR_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
