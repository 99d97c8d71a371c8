# Packaging icons, made at build time by a small tool from the picture that the program draws for
# its windows and tray (the configuration's default window icon): one source of the picture and
# no image files in the repository. The tool writes the configuration's bundle icons,
# icons/32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.png, into the build tree.
#
# The tool runs on the build machine, so a cross build leaves the icons to a native one.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

find_package(ZLIB REQUIRED)

file(GLOB icon_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/icons/*.cpp")
list(FILTER icon_sources EXCLUDE REGEX "/make_icons\\.cpp$")
add_library(pellmar_icons STATIC ${icon_sources})
target_include_directories(pellmar_icons PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(pellmar_icons PUBLIC pellmar_config PRIVATE ZLIB::ZLIB)

add_executable(pellmar-make-icons "${CMAKE_SOURCE_DIR}/icons/make_icons.cpp")
target_link_libraries(pellmar-make-icons PRIVATE pellmar_icons)

set(PELLMAR_ICON_DIR "${CMAKE_BINARY_DIR}/icons")
set(PELLMAR_BUNDLE_ICONS 32x32.png 128x128.png 128x128@2x.png icon.ico icon.png)
list(TRANSFORM PELLMAR_BUNDLE_ICONS PREPEND "${PELLMAR_ICON_DIR}/" OUTPUT_VARIABLE icon_files)
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND pellmar-make-icons "${CMAKE_BINARY_DIR}"
  DEPENDS pellmar-make-icons
  COMMENT "Drawing the packaging icons into ${PELLMAR_ICON_DIR}"
  VERBATIM)
add_custom_target(bundle_icons ALL DEPENDS ${icon_files})
