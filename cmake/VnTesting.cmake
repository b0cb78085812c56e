# vn_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds])
# One test executable per group of tests that need the same set-up: a module's unit tests, and
# apart from them its tests that need the Secret Service ("keyring") or drive the real program in
# a private namespace ("e2e"). Names are <module>[_<part>]_test, where <part> says what sets the
# executable apart (keyring, e2e, a piece of a larger module). Each GoogleTest case becomes its
# own ctest entry.
function(vn_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
