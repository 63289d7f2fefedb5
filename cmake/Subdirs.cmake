# quillet_add_child_dirs(): adds every direct subfolder that has a CMakeLists.txt,
# in name order, so each piece of the suite (tests/<area>, bench/<area>,
# tools/<tool>) is picked up by its folder alone.
macro(quillet_add_child_dirs)
  file(GLOB _quillet_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _quillet_children)
  foreach(_child IN LISTS _quillet_children)
    # A developer may leave out pieces under construction with
    # -DQUILLET_SKIP_DIRS="tests/config;bench/config".
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${_child})
    if(_rel IN_LIST QUILLET_SKIP_DIRS)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
