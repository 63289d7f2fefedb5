# Fails unless the symbols LIBRARY exports are exactly EXPECTED (a list
# separated by ","): the defined dynamic symbols nm -D --defined-only lists
# with a global, unique or weak binding. The linker leaves a few libstdc++
# type descriptions in the table bound locally; nothing can bind to those.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm cannot read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Zuvw]) +(.+)$")
    list(APPEND names ${CMAKE_MATCH_2})
  endif()
endforeach()
list(SORT names)
string(REPLACE "," ";" wanted "${EXPECTED}")
list(SORT wanted)
if(NOT names STREQUAL wanted)
  message(FATAL_ERROR "${LIBRARY} exports: ${names}; expected exactly: ${wanted}")
endif()
