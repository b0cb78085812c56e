# The program core. Included by src/main/CMakeLists.txt after the optional sub-folders
# (page/, update/, speech/) and after src/signin, so their targets are known here.

# Logic without a window shell: argument reading, start address, title, registry, window
# rules, processes. The sign-in commands link it too, for the shared argument texts and the
# own-page test.
if(TARGET vn_url)
  add_library(vn_app_common STATIC
    ${CMAKE_CURRENT_LIST_DIR}/args.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_args.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panel_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_rules.cpp)
  target_include_directories(vn_app_common PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
  find_package(nlohmann_json REQUIRED)
  target_link_libraries(vn_app_common PUBLIC vn_url vn_os vn_text nlohmann_json::nlohmann_json Threads::Threads)
  if(TARGET vn_shell)
    target_sources(vn_app_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/own_page.cpp)
    target_link_libraries(vn_app_common PUBLIC vn_shell)
  endif()
endif()

if(TARGET vn_app_common AND TARGET vn_shell AND TARGET vn_config)
  add_library(vn_app STATIC
    ${CMAKE_CURRENT_LIST_DIR}/app_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_commands.cpp)
  target_link_libraries(vn_app PUBLIC vn_app_common vn_shell vn_config)
  # The other pieces of the program join when they exist.
  if(TARGET vn_page_scripts)
    target_link_libraries(vn_app PUBLIC vn_page_scripts)
    target_compile_definitions(vn_app PUBLIC VN_HAVE_PAGE_SCRIPTS=1)
  endif()
  if(TARGET vn_update)
    target_link_libraries(vn_app PUBLIC vn_update)
    target_compile_definitions(vn_app PUBLIC VN_HAVE_UPDATE=1)
  endif()
  if(TARGET vn_speech)
    target_link_libraries(vn_app PUBLIC vn_speech)
    target_compile_definitions(vn_app PUBLIC VN_HAVE_SPEECH=1)
  endif()
  if(TARGET vn_signin_app)
    target_link_libraries(vn_app PUBLIC vn_signin_app)
    target_compile_definitions(vn_app PUBLIC VN_HAVE_SIGNIN_APP=1)
  endif()

  add_executable(velunor-tembril ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(velunor-tembril PRIVATE vn_app)
endif()

if(TARGET velunor-tembril)
  install(TARGETS velunor-tembril RUNTIME DESTINATION bin)
endif()
