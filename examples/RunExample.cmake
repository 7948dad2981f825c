# Runs one example on a fresh match demo and compares what it prints with
# the expected text: cmake -DMAKE_DEMO=... -DEXAMPLE=... -DEXPECTED=...
# [-DWORK=folder] -P RunExample.cmake
if(NOT WORK)
  set(WORK ${CMAKE_CURRENT_BINARY_DIR}/example-run)
endif()
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${MAKE_DEMO} ${WORK}/match.dem RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "${MAKE_DEMO} failed: ${made}")
endif()
execute_process(COMMAND ${EXAMPLE} ${WORK}/match.dem RESULT_VARIABLE status OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
# The library's note on a command's last bits ("Finished dem_datatables
# command with 5 bits remaining") goes to standard output while nothing
# silences the console by default; it is the library's, not the example's.
string(REGEX REPLACE "Finished dem_[a-z]+ command with [0-9]+ bits remaining\n" "" output "${output}")
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT output STREQUAL expected OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${EXAMPLE}: status ${status}\n--- printed:\n${output}--- expected:\n${expected}--- on standard error:\n${errors}")
endif()
