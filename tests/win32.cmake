# The Win32 shell on the host: its modules compiled unchanged against the
# test double (its windows.h comes first) and linked into the test, with
# allocations that can fail.
if(NOT WIN32)
  add_library(win32_shell_on_fake OBJECT ${PROJECT_SOURCE_DIR}/src/main_win32.cpp
                                         ${PROJECT_SOURCE_DIR}/src/win32_stdio.cpp)
  target_include_directories(win32_shell_on_fake BEFORE PRIVATE
                             ${CMAKE_CURRENT_SOURCE_DIR}/win32_fake)
  target_link_libraries(win32_shell_on_fake PRIVATE tarnwisp_core)
  tarnwisp_unit_test(test_win32_shell SOURCES unit/test_win32_shell.cpp win32_fake/fake_win32.cpp
                     $<TARGET_OBJECTS:win32_shell_on_fake>)
  target_include_directories(test_win32_shell BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32_fake)
  tarnwisp_fault_injection(test_win32_shell)
endif()

# The standard streams of the Windows program with the real runtime, under
# Wine.
if(WIN32)
  tarnwisp_unit_test(test_win32_stdio SOURCES unit/test_win32_stdio.cpp
                     ${PROJECT_SOURCE_DIR}/src/win32_stdio.cpp LIBS user32)
endif()

# The Windows program under Wine on a private Xvfb. The host build tree
# provides the Linux stream_dump and the X probe (scripts/test-windows.sh
# builds both and passes the tree here).
if(WIN32)
  set(TARNWISP_HOST_BUILD "" CACHE PATH "Host build tree with stream_dump and xprobe")
  if(TARNWISP_HOST_BUILD)
    set(wine_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
    add_test(NAME wine_stream_matches_host
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine_stream.sh
                     $<TARGET_FILE:stream_dump> ${TARNWISP_HOST_BUILD}/tests/stream_dump)
    set_tests_properties(wine_stream_matches_host PROPERTIES LABELS wine ENVIRONMENT "${wine_env}")
    # The class icon, which Wine hands to X.
    add_test(NAME wine_icon
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine_icon.sh
                     $<TARGET_FILE:tarnwisp> ${TARNWISP_HOST_BUILD}/tests/xprobe)
    set_tests_properties(wine_icon PROPERTIES LABELS "e2e;wine" RUN_SERIAL TRUE TIMEOUT 180
                         ENVIRONMENT "${wine_env}")
    foreach(name ${e2e_both_programs})
      add_test(NAME wine_${name}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${name}.sh
                       wine $<TARGET_FILE:tarnwisp> ${TARNWISP_HOST_BUILD}/tests/xprobe)
      # One at a time: the tests share the prefix and its server.
      set_tests_properties(wine_${name} PROPERTIES LABELS "e2e;wine" RUN_SERIAL TRUE TIMEOUT 180
                           ENVIRONMENT "${wine_env}")
    endforeach()
  endif()
endif()
