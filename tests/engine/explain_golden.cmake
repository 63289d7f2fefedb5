# Runs quillet-replay --explain on a trace and compares what it prints with a
# golden file, line for line.
execute_process(COMMAND ${REPLAY} --explain --settings ${SETTINGS} ${TRACE}
                OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "quillet-replay exited with ${status}: ${errors}")
endif()
file(READ ${GOLDEN} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "quillet-replay --explain printed\n${actual}\nbut the golden file ${GOLDEN} holds\n${expected}")
endif()
