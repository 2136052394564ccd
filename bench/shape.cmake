# The window shape's run scan against a count-only pass on the scene's own
# 600 x 600 silhouettes (rendered on a headless GL context at start).
add_executable(bench_shape bench_shape.cpp ${PROJECT_SOURCE_DIR}/tests/unit/egl_context.cpp)
target_include_directories(bench_shape PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
target_link_libraries(bench_shape PRIVATE tarnwisp_scene benchmark::benchmark
  OpenGL::OpenGL OpenGL::EGL)
