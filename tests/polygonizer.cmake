# The polygonizer and its marching-cubes tables.
tarnwisp_unit_test(test_mcubes SOURCES unit/test_mcubes.cpp)
tarnwisp_unit_test(test_quarle SOURCES unit/test_quarle.cpp)
# The polygonizer's allocation failures.
tarnwisp_unit_test(test_quarle_alloc SOURCES unit/test_quarle_alloc.cpp)
tarnwisp_fault_injection(test_quarle_alloc)
