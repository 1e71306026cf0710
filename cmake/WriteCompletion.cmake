# Writes the completion script that the built program prints for one shell:
#   cmake -DPROGRAM=path/velto -DSHELL=bash -DOUT=file -P WriteCompletion.cmake
# The script goes to a temporary file first, so a failed run leaves no
# half-written script behind for the install step to pick up.
execute_process(COMMAND ${PROGRAM} completion ${SHELL}
  OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "${PROGRAM} completion ${SHELL} failed: ${_rc}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
