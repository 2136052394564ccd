# The scene's benchmarks, linked with the scene and its model. Run them with
# --benchmark_repetitions=10 --benchmark_report_aggregates_only=true for
# medians.
add_executable(bench_polygonize bench_polygonize.cpp)
target_link_libraries(bench_polygonize PRIVATE tarnwisp_core benchmark::benchmark)

add_executable(bench_frame bench_frame.cpp ${PROJECT_SOURCE_DIR}/tests/unit/egl_context.cpp)
target_include_directories(bench_frame PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
target_link_libraries(bench_frame PRIVATE tarnwisp_scene benchmark::benchmark
  OpenGL::OpenGL OpenGL::EGL)
