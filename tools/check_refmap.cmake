# cmake -DGEN=<gen_refmap> -DEXPECTED=<src/img_refmap.h> -DOUT=<scratch file> -P check_refmap.cmake
# Fails unless the generator reproduces the checked-in header byte for byte.
execute_process(COMMAND ${GEN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_refmap failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} differs from what gen_refmap writes; regenerate it")
endif()
