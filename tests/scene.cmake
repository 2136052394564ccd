# The metaball scene: the model, the scene's vertex callback with stand-ins
# for two GL calls, the scene on a real headless GL context, the built-in
# map's generator, and the digest of the first frame that both builds print.
if(NOT WIN32)
  tarnwisp_unit_test(test_metaball SOURCES unit/test_metaball.cpp LIBS tarnwisp_scene)

  tarnwisp_unit_test(test_edge SOURCES unit/test_edge.cpp LIBS tarnwisp_scene)

  tarnwisp_unit_test(test_scene
    SOURCES unit/test_scene.cpp unit/egl_context.cpp unit/tga_fixtures.cpp
    LIBS tarnwisp_scene OpenGL::OpenGL OpenGL::EGL)
  # Allocation counting and injected failures; only calls from statically
  # linked code (the scene, the polygonizer, the loader) go through these.
  tarnwisp_fault_injection(test_scene)
  set_tests_properties(test_scene PROPERTIES LABELS "scene;unit")

  if(TARGET gen_refmap)
    add_test(NAME gen_refmap_reproduces_header
      COMMAND ${CMAKE_COMMAND} -DGEN=$<TARGET_FILE:gen_refmap>
        -DEXPECTED=${PROJECT_SOURCE_DIR}/src/img_refmap.h
        -DOUT=${CMAKE_CURRENT_BINARY_DIR}/img_refmap.generated.h
        -P ${PROJECT_SOURCE_DIR}/tools/check_refmap.cmake)
    set_tests_properties(gen_refmap_reproduces_header PROPERTIES LABELS unit)
  endif()
endif()

# A digest of the scene's first frame, printed by both builds and compared
# by wine_stream_matches_host.
add_executable(stream_dump unit/stream_dump.cpp)
target_link_libraries(stream_dump PRIVATE tarnwisp_core)
