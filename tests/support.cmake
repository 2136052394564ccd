# Dynamic array, timer, TGA loader, command line, window-shape scan and
# UTF-8 text: portable, also run cross-built under Wine.
# The allocations and files of the modules under test go through the fault
# fixture, so that the tests can make them fail and check that every block
# and file is given back.
tarnwisp_unit_test(test_dynarr SOURCES unit/test_dynarr.cpp)
tarnwisp_unit_test(test_timer SOURCES unit/test_timer.cpp)
tarnwisp_unit_test(test_image SOURCES unit/test_image.cpp unit/tga_fixtures.cpp)
tarnwisp_unit_test(test_cmdline SOURCES unit/test_cmdline.cpp)
tarnwisp_unit_test(test_shape SOURCES unit/test_shape.cpp)
tarnwisp_unit_test(test_extlist SOURCES unit/test_extlist.cpp)
tarnwisp_unit_test(test_utf8 SOURCES unit/test_utf8.cpp)
foreach(t test_dynarr test_image test_cmdline test_utf8)
  tarnwisp_fault_injection(${t})
endforeach()
# GCC 12 at -O3 sees a zero-length path through the fixtures' vector copies
# that cannot happen and warns about it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(test_image PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
endif()

# The fuzzer's seeds, written by the loader's tests (scripts/fuzz-seeds.sh).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME fuzz_seeds COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds.sh
                                   ${PROJECT_SOURCE_DIR} $<TARGET_FILE:test_image>)
  set_tests_properties(fuzz_seeds PROPERTIES LABELS unit)
endif()
