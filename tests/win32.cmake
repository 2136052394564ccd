# Command line and window-shape scan: portable, also run cross-built under Wine.
tarnwisp_unit_test(test_cmdline SOURCES unit/test_cmdline.cpp)
tarnwisp_unit_test(test_shape SOURCES unit/test_shape.cpp)

# The Win32 shell on the host, compiled unchanged against the test double.
if(NOT WIN32)
  tarnwisp_unit_test(test_win32_shell
    SOURCES unit/test_win32_shell.cpp win32_fake/fake_win32.cpp ${PROJECT_SOURCE_DIR}/src/main_win32.cpp)
  target_include_directories(test_win32_shell BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32_fake)
endif()
