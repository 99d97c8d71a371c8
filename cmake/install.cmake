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
# test tools are devDependencies and stay out). They are installed into the data folder's
# node_modules, the one that node finds first above an installed script.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/package.json")
file(READ "${CMAKE_SOURCE_DIR}/package.json" package_json)
string(JSON runtime_package_count ERROR_VARIABLE no_runtime_packages LENGTH "${package_json}" dependencies)
if(NOT no_runtime_packages AND runtime_package_count GREATER 0)
  find_program(PELLMAR_NPM npm REQUIRED)
  set(runtime_node_dir "${CMAKE_BINARY_DIR}/runtime-node")
  add_custom_command(
    OUTPUT "${runtime_node_dir}/node_modules/.package-lock.json"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${runtime_node_dir}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/package.json" "${CMAKE_SOURCE_DIR}/package-lock.json"
            "${runtime_node_dir}"
    COMMAND "${PELLMAR_NPM}" ci --omit=dev --ignore-scripts --no-audit --no-fund
    WORKING_DIRECTORY "${runtime_node_dir}"
    DEPENDS "${CMAKE_SOURCE_DIR}/package.json" "${CMAKE_SOURCE_DIR}/package-lock.json"
    COMMENT "Installing the run-time node packages of the scripts"
    VERBATIM)
  add_custom_target(runtime_node_modules ALL DEPENDS "${runtime_node_dir}/node_modules/.package-lock.json")
  install(DIRECTORY "${runtime_node_dir}/node_modules" DESTINATION "${PELLMAR_INSTALL_DATA_DIR}")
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
