# The polygonizer on a metaball-like field: per-cell corners against shared samples.
add_executable(bench_quarle bench_quarle.cpp)
target_link_libraries(bench_quarle PRIVATE tarnwisp_core benchmark::benchmark)
