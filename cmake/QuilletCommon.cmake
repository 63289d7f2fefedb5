# Warnings and sanitizers shared by every target of the project.
add_library(quillet_warnings INTERFACE)
target_compile_options(quillet_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

if(QUILLET_SANITIZE)
  add_compile_options(-fsanitize=${QUILLET_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUILLET_SANITIZE})
endif()

# The fuzz build instruments every library for libFuzzer's coverage; only the
# targets in fuzz/ link the fuzzer's run-time (clang only, see fuzz/CMakeLists.txt).
if(QUILLET_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# quillet_add_gtest(NAME SOURCES... [LIBS libs...] [LABELS labels...])
# Each test program is one ctest test: the servers a program starts for its
# cases (a sound server, a Qt application) are started once, not once a case.
# The program's own output lists every case.
function(quillet_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main quillet_warnings)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()
