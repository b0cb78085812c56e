# Tests of the program core (src/main): unit tests without a display, and end-to-end tests of
# the real program (label "e2e").
if(TARGET vn_app_common)
  vn_add_test(vn_app_unit_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/app/args_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/app/registry_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/app/start_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/app/window_rules_test.cpp
    LIBS vn_app_common)
  target_include_directories(vn_app_unit_test PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
endif()

if(TARGET vn_e2e AND TARGET velunor-tembril)
  vn_add_test(vn_app_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/e2e_test.cpp
    LIBS vn_e2e vn_test_support
    LABELS e2e
    TIMEOUT 180)
  target_include_directories(vn_app_e2e_test PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(vn_app_e2e_test velunor-tembril)
endif()

if(TARGET vn_e2e AND TARGET velunor-tembril)
  vn_add_test(vn_navigation_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/navigation_e2e_test.cpp
    LIBS vn_e2e
    LABELS e2e
    TIMEOUT 180)
  target_include_directories(vn_navigation_e2e_test PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(vn_navigation_e2e_test velunor-tembril)
endif()
