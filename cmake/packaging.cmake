# The release packages, made by cpack in a build tree (scripts/package.sh):
# tarnwisp_<version>_amd64.deb from a Linux build with the program in games,
# tarnwisp-<version>-win32.zip from the Windows cross-build.
set(TARNWISP_MAINTAINER "the tarnwisp authors <authors@tarnwisp.invalid>"
    CACHE STRING "Name and address in the Debian package's Maintainer field")

set(CPACK_PACKAGE_NAME tarnwisp)
set(CPACK_PACKAGE_VENDOR "the tarnwisp authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shiny metaballs in a window cut to their shape")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop toy: a borderless window shows eight animated metaballs, extracted
every frame by marching cubes and drawn with OpenGL as one sphere-mapped,
shiny surface. The window's outline on the desktop is cut every frame to the
silhouette of what was drawn, so only the moving blobs show. Drag it with the
left mouse button; S toggles the cut-out, Escape or Q quits.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tarnwisp-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tarnwisp_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWISP_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies from the libraries the program links, as dpkg-shlibdeps
  # finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The package and package_source targets build only what package.sh builds,
# and say so otherwise (cmake/cpack_project.cmake).
include(GNUInstallDirs)
set(CPACK_TARNWISP_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
set(CPACK_SOURCE_GENERATOR TXZ)
include(CPack)
