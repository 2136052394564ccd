# The polygonizer and its marching-cubes tables.
tarnwisp_unit_test(test_mcubes SOURCES unit/test_mcubes.cpp)
tarnwisp_unit_test(test_quarle SOURCES unit/test_quarle.cpp)
