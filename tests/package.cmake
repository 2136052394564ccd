# The release pieces that the build checks: the checked-in icons against
# what tools/gen_icon draws now; the man page as mandoc reads it.
if(NOT WIN32)
  add_test(NAME man_page_lint COMMAND mandoc -Tlint -Wall ${PROJECT_BINARY_DIR}/share/tarnwisp.6)
  set_tests_properties(man_page_lint PROPERTIES LABELS install)
  tarnwisp_unit_test(test_icon SOURCES unit/test_icon.cpp LIBS PNG::PNG)
  target_compile_definitions(test_icon PRIVATE
                             TARNWISP_ICON_DIR="${PROJECT_SOURCE_DIR}/share/icons")
  if(TARGET gen_icon)
    set(fresh ${CMAKE_CURRENT_BINARY_DIR}/icons_fresh)
    add_test(NAME gen_icon_run
             COMMAND sh -c "mkdir -p \"$1\" && exec \"$0\" \"$1\" \"$1/img_icon.h\""
                     $<TARGET_FILE:gen_icon> ${fresh})
    set_tests_properties(gen_icon_run PROPERTIES FIXTURES_SETUP fresh_icons LABELS "scene;unit")
    set_tests_properties(test_icon PROPERTIES FIXTURES_REQUIRED fresh_icons
                         ENVIRONMENT TARNWISP_FRESH_ICONS=${fresh} LABELS "scene;unit")
  endif()
endif()
