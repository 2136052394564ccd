# The Wayland client libraries of the Linux program (pkg-config), and the
# protocol code that wayland-scanner makes from wayland-protocols' XML files
# at build time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-egl xkbcommon)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER_PATH wayland-scanner wayland_scanner)
find_program(WAYLAND_SCANNER NAMES wayland-scanner HINTS ${WAYLAND_SCANNER_PATH} REQUIRED)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found (Debian: wayland-protocols)")
endif()
enable_language(C) # the scanner writes C

# tarnwisp_wayland_protocols(TARGET XML...): each XML file (a path under
# wayland-protocols' data directory) as NAME-client-protocol.h and
# NAME-protocol.c in the build tree, compiled into TARGET, whose users see
# the headers.
function(tarnwisp_wayland_protocols target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/wayland)
  file(MAKE_DIRECTORY ${out})
  foreach(xml ${ARGN})
    get_filename_component(name ${xml} NAME_WE)
    set(src ${WAYLAND_PROTOCOLS_DIR}/${xml})
    add_custom_command(
      OUTPUT ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c
      COMMAND ${WAYLAND_SCANNER} client-header ${src} ${out}/${name}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER} private-code ${src} ${out}/${name}-protocol.c
      DEPENDS ${src}
      VERBATIM)
    target_sources(${target} PRIVATE ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c)
  endforeach()
  target_include_directories(${target} PUBLIC ${out})
endfunction()
