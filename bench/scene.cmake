# The scene's benchmarks, linked with the scene and its model. Run them with
# --benchmark_repetitions=10 --benchmark_report_aggregates_only=true for
# medians.
add_executable(bench_polygonize bench_polygonize.cpp)
target_link_libraries(bench_polygonize PRIVATE tarnwisp_scene benchmark::benchmark)
# The frame's polygonization against VTK's flying edges (Debian libvtk9-dev),
# for the benchmark only; without VTK the comparison is left out.
find_package(VTK 9 QUIET COMPONENTS CommonCore CommonDataModel FiltersCore)
if(VTK_FOUND)
  target_compile_definitions(bench_polygonize PRIVATE TARNWISP_BENCH_VTK)
  target_link_libraries(bench_polygonize PRIVATE VTK::CommonCore VTK::CommonDataModel
    VTK::FiltersCore)
else()
  message(STATUS "VTK not found: bench_polygonize leaves out flying edges")
endif()

add_executable(bench_frame bench_frame.cpp ${PROJECT_SOURCE_DIR}/tests/unit/egl_context.cpp)
target_include_directories(bench_frame PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
target_link_libraries(bench_frame PRIVATE tarnwisp_scene benchmark::benchmark
  OpenGL::OpenGL OpenGL::EGL)

# The floor of the program's stack for bench/x11_floor.sh: a GL window that
# only clears and swaps, or also draws a fixed sphere-mapped mesh.
add_executable(gl_floor gl_floor.cpp)
target_include_directories(gl_floor PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gl_floor PRIVATE OpenGL::GLU OpenGL::GL OpenGL::GLX X11::X11)
