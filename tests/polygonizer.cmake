# The polygonizer and its marching-cubes tables.
tarnwisp_unit_test(test_mcubes SOURCES unit/test_mcubes.cpp)
tarnwisp_unit_test(test_quarle SOURCES unit/test_quarle.cpp)
# Builds quarle.cpp into the test itself, with a malloc that can fail.
tarnwisp_unit_test(test_quarle_alloc SOURCES unit/test_quarle_alloc.cpp)
target_include_directories(test_quarle_alloc PRIVATE ${PROJECT_SOURCE_DIR}/src)
