# Dynamic array, timer, TGA loader, command line and window-shape scan:
# portable, also run cross-built under Wine.
# On the host the allocation and file calls of the modules under test are
# wrapped, so that the tests can make them fail and check that every block
# and file is given back.
tarnwisp_unit_test(test_dynarr SOURCES unit/test_dynarr.cpp)
tarnwisp_unit_test(test_timer SOURCES unit/test_timer.cpp)
tarnwisp_unit_test(test_image SOURCES unit/test_image.cpp unit/tga_fixtures.cpp)
tarnwisp_unit_test(test_cmdline SOURCES unit/test_cmdline.cpp)
tarnwisp_unit_test(test_shape SOURCES unit/test_shape.cpp)
if(NOT WIN32)
  target_sources(test_cmdline PRIVATE unit/fail_alloc.cpp)
  target_link_options(test_cmdline PRIVATE -Wl,--wrap=malloc -Wl,--wrap=realloc)
  target_compile_definitions(test_cmdline PRIVATE TARNWISP_WRAPPED_ALLOC)
  target_link_options(test_dynarr PRIVATE -Wl,--wrap=malloc -Wl,--wrap=realloc)
  target_compile_definitions(test_dynarr PRIVATE TARNWISP_WRAPPED_ALLOC)
  target_link_options(test_image PRIVATE
    -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=free -Wl,--wrap=fopen -Wl,--wrap=fclose)
  target_compile_definitions(test_image PRIVATE TARNWISP_WRAPPED_ALLOC)
endif()
# GCC 12 at -O3 sees a zero-length path through the fixtures' vector copies
# that cannot happen and warns about it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(test_image PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
endif()
