# Command line and window-shape scan: portable, also run cross-built under Wine.
tarnwisp_unit_test(test_cmdline SOURCES unit/test_cmdline.cpp)
tarnwisp_unit_test(test_shape SOURCES unit/test_shape.cpp)
