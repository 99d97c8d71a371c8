# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model), with a static
# runtime so that the programs need no DLL of the compiler. Test discovery and the tests run
# under wine: the wine64 launcher of Debian's wine64 package, or PELLMAR_WINE64 when set.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLMAR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELLMAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLMAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLMAR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELLMAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(DEFINED ENV{PELLMAR_WINE64})
  set(CMAKE_CROSSCOMPILING_EMULATOR "$ENV{PELLMAR_WINE64}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
