# The Linux program on Wayland: unit tests of the Wayland shell's pure parts
# and of the keysym table, and end-to-end tests on real compositors run
# natively, without Xwayland (each test starts its own, see
# e2e/wl_lib.sh).
if(NOT WIN32)
  tarnwisp_unit_test(test_keysym SOURCES unit/test_keysym.cpp
                     LIBS X11::X11 PkgConfig::WAYLAND)
  tarnwisp_unit_test(test_wl_shell SOURCES unit/test_wl_shell.cpp LIBS tarnwisp_wayland)

  add_executable(wlprobe e2e/wlprobe.cpp e2e/look.cpp)
  target_link_libraries(wlprobe PRIVATE tarnwisp_wayland_protocols)
  # (its keymap from xkbcommon, in PkgConfig::WAYLAND)
  pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
  add_executable(wlserve e2e/wlserve.cpp)
  target_link_libraries(wlserve PRIVATE PkgConfig::WAYLAND_SERVER)
endif()

if(NOT WIN32)
  foreach(desktop weston sway mutter kwin)
    add_test(NAME wl_desktop_${desktop}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wl_desktop.sh $<TARGET_FILE:tarnwisp>
                     $<TARGET_FILE:xprobe> $<TARGET_FILE:wlprobe> ${desktop})
    set_tests_properties(wl_desktop_${desktop} PROPERTIES LABELS e2e TIMEOUT 120)
  endforeach()
  foreach(name pacing platform)
    add_test(NAME wl_${name}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wl_${name}.sh $<TARGET_FILE:tarnwisp>
                     $<TARGET_FILE:xprobe> $<TARGET_FILE:wlprobe>)
    set_tests_properties(wl_${name} PROPERTIES LABELS e2e TIMEOUT 120)
  endforeach()
  # Frame rates in real time: alone, as the X11 pacing tests.
  set_tests_properties(wl_pacing PROPERTIES RUN_SERIAL TRUE)
  if(TARNWISP_SANITIZE)
    set_tests_properties(wl_pacing PROPERTIES ENVIRONMENT TARNWISP_SLOW_BUILD=1)
  endif()
endif()
