# TGA loader against stbi_load (Debian libstb-dev) on the same files.
add_executable(bench_image bench_image.cpp ${PROJECT_SOURCE_DIR}/tests/unit/tga_fixtures.cpp)
target_include_directories(bench_image PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/unit)
target_link_libraries(bench_image PRIVATE tarnwisp_core benchmark::benchmark)
