# Installing the program (`cmake --install`) and its Debian package (`cpack -G DEB`).
#
# Layout under the prefix: bin/Pellmar; share/applications/pellmar.desktop; the packaging icons
# as hicolor theme icons named "pellmar"; the program's run-time data in share/pellmar (the
# scripts/ folder, and the node packages that the scripts import).
include(GNUInstallDirs)

set(PELLMAR_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/pellmar")

# The program finds its data folder from its own executable's folder, so an installation whose
# prefix is chosen only at install time (cmake --install --prefix, a package) works as well.
file(RELATIVE_PATH data_dir_from_bin "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/pellmar")
target_compile_definitions(pellmar_platform PRIVATE PELLMAR_DATA_DIR_FROM_BIN="${data_dir_from_bin}")

install(TARGETS Pellmar RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/pellmar.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

if(TARGET bundle_icons)
  # bundle icon = hicolor folder; icon.ico is for Windows only.
  foreach(pair "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=128x128@2" "icon.png=256x256")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 folder)
    install(FILES "${PELLMAR_ICON_DIR}/${file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps"
            RENAME pellmar.png)
  endforeach()
endif()

# Whatever scripts/ holds when installing (the ChatGPT login script among them).
install(DIRECTORY "${CMAKE_SOURCE_DIR}/scripts/" DESTINATION "${PELLMAR_INSTALL_DATA_DIR}/scripts" OPTIONAL)

# The node packages that the scripts import at run time: the "dependencies" of package.json (the
# test tools are devDependencies and stay out), copied from the checkout's locked node_modules
# (the setup command installs it) into the data folder's node_modules, the one that node finds
# first above an installed script. Only each package's own folder is shipped, not the packages
# it depends on: the login script imports pi-ai's OAuth entry alone, which needs nothing beyond
# its own files and node's built-in modules, while pi-ai's model SDKs (the packages it depends on,
# some nested in its own node_modules) would add some 110 MB.
# The installed tree's test imports that entry from the installed scripts folder.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/package.json")
file(READ "${CMAKE_SOURCE_DIR}/package.json" package_json)
string(JSON runtime_package_count ERROR_VARIABLE no_runtime_packages LENGTH "${package_json}" dependencies)
if(NOT no_runtime_packages AND runtime_package_count GREATER 0)
  math(EXPR last_package "${runtime_package_count} - 1")
  foreach(index RANGE ${last_package})
    string(JSON package_name MEMBER "${package_json}" dependencies ${index})
    get_filename_component(package_parent "${package_name}" DIRECTORY)
    install(DIRECTORY "${CMAKE_SOURCE_DIR}/node_modules/${package_name}"
            DESTINATION "${PELLMAR_INSTALL_DATA_DIR}/node_modules/${package_parent}"
            PATTERN "node_modules" EXCLUDE PATTERN "*.map" EXCLUDE PATTERN "*.d.ts" EXCLUDE)
  endforeach()
endif()

# The Debian package: its library dependencies are computed from the executable; the programs
# that the shell runs as children are recommended. Its documentation folder holds the copyright
# file and the changelog that Debian asks of every package.
set(PELLMAR_PACKAGE_CONTACT "Pellmar developers <dev@pellmar.local>" CACHE STRING
    "Maintainer of the Debian package: a name and an e-mail address")
set(package_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/pellmar")
configure_file("${CMAKE_SOURCE_DIR}/packaging/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
find_program(PELLMAR_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  COMMAND "${PELLMAR_GZIP}" -9 -n -f -k "${CMAKE_BINARY_DIR}/packaging/changelog"
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/copyright" "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION "${package_doc_dir}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellmar)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${PELLMAR_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "鹿灯 Pellmar, a desktop home for the local Kelderon agent server")
set(CPACK_PACKAGE_DESCRIPTION "Pellmar starts the local Kelderon agent server or attaches to a running
one, shows its web UI in a desktop window with a tray icon, and adds git
backup of the server's workspaces with GitHub sync, account sign-ins, API
keys in the desktop's credential store and command-line key tools.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, curl, nodejs, xdg-utils")
include(CPack)
