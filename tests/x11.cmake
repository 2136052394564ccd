# The Linux program: unit tests of the shell's own logic, and end-to-end
# tests of the real program on a virtual X server (each test starts its own).
if(NOT WIN32)
  tarnwisp_unit_test(test_main_x11 SOURCES unit/test_main_x11.cpp LIBS tarnwisp_x11)

  add_executable(xprobe e2e/xprobe.cpp e2e/look.cpp)
  add_executable(outline_check e2e/outline_check.cpp)
  target_link_libraries(outline_check PRIVATE tarnwisp_x11)
  target_link_libraries(xprobe PRIVATE X11::X11 X11::Xext X11::Xdamage X11::XRes OpenGL::GLX OpenGL::GL)

  foreach(name ${e2e_both_programs})
    add_test(NAME x11_${name}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${name}.sh
                     x11 $<TARGET_FILE:tarnwisp> $<TARGET_FILE:xprobe>)
    set_tests_properties(x11_${name} PROPERTIES LABELS e2e TIMEOUT 120)
  endforeach()
  # sway, i3 and cm_switch run desktops, each in its own namespaces (see
  # e2e/desktop_lib.sh).
  foreach(name held_key lost_display wm loose_wm session_start resized map_wait no_glx icon pacing covered sway i3 cm_switch)
    add_test(NAME x11_${name}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x11_${name}.sh
                     $<TARGET_FILE:tarnwisp> $<TARGET_FILE:xprobe>)
    set_tests_properties(x11_${name} PROPERTIES LABELS e2e TIMEOUT 120)
  endforeach()
  add_test(NAME x11_outline_many
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x11_outline_many.sh
                   $<TARGET_FILE:tarnwisp> $<TARGET_FILE:xprobe> $<TARGET_FILE:outline_check>)
  set_tests_properties(x11_outline_many PROPERTIES LABELS e2e TIMEOUT 120)
  # The frame-rate checks count what the program draws in real time: alone,
  # so that the other tests' servers and renderers do not starve it. A
  # sanitizer build cannot keep up with the display at all; there only the
  # upper bound holds.
  set_tests_properties(x11_pacing x11_covered x11_resized PROPERTIES RUN_SERIAL TRUE)
  if(TARNWISP_SANITIZE)
    set_tests_properties(x11_pacing x11_covered x11_resized PROPERTIES ENVIRONMENT
                         TARNWISP_SLOW_BUILD=1)
  endif()

  # Desktops with compositing managers and Wayland compositors, each test in
  # its own namespaces (see e2e/desktop_lib.sh).
  foreach(desktop kwin)
    add_test(NAME x11_xwayland_${desktop}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x11_xwayland.sh
                     $<TARGET_FILE:tarnwisp> $<TARGET_FILE:xprobe> ${desktop})
    set_tests_properties(x11_xwayland_${desktop} PROPERTIES LABELS e2e TIMEOUT 120)
  endforeach()
  foreach(desktop xcompmgr picom xfwm4 weston)
    add_test(NAME x11_composed_${desktop}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x11_composed.sh
                     $<TARGET_FILE:tarnwisp> $<TARGET_FILE:xprobe> ${desktop})
    set_tests_properties(x11_composed_${desktop} PROPERTIES LABELS e2e TIMEOUT 120)
  endforeach()

  add_test(NAME install COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install.sh
                                ${PROJECT_BINARY_DIR})
  set_tests_properties(install PROPERTIES LABELS install)
  add_test(NAME package_targets COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/package_targets.sh
                                        ${PROJECT_BINARY_DIR})
  set_tests_properties(package_targets PROPERTIES LABELS install)
endif()
