# Read by cpack once for each generator (CPACK_PROJECT_CONFIG_FILE): the
# packages of the plain `package` and `package_source` targets that would
# not be what scripts/package.sh builds are refused with a pointer to it.
if(CPACK_INSTALLED_DIRECTORIES)
  # A source package: cpack would pack the whole source folder, build
  # trees included.
  message(FATAL_ERROR
    "tarnwisp: the source archive is built by `scripts/package.sh source`: "
    "build/packages/tarnwisp-${CPACK_PACKAGE_VERSION}.tar.xz, the files git holds")
elseif(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_TARNWISP_BINDIR STREQUAL "games")
  message(FATAL_ERROR
    "tarnwisp: the Debian package is built by `scripts/package.sh deb`: "
    "build/packages/tarnwisp_${CPACK_PACKAGE_VERSION}_amd64.deb, the program in /usr/games "
    "(this tree installs it in ${CPACK_TARNWISP_BINDIR})")
endif()
