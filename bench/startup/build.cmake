# The start-up benchmark starts two small programs of its own: the host's window with App loaded
# (the host's own sources) and a bare Qt Widgets window, each ending at its first frame.
add_executable(bench_startup_app ${CMAKE_CURRENT_SOURCE_DIR}/startup/StartupApp.cpp
  ${PROJECT_SOURCE_DIR}/host/MainWindow.cpp ${PROJECT_SOURCE_DIR}/host/AppDelegate.cpp
  ${PROJECT_SOURCE_DIR}/host/GeneratedPluginRegistrant.cpp ${PROJECT_SOURCE_DIR}/host/ICloudBackupChannel.cpp
  ${PROJECT_SOURCE_DIR}/host/WindowPlacement.cpp)
target_include_directories(bench_startup_app PRIVATE ${PROJECT_SOURCE_DIR}/host ${CMAKE_CURRENT_SOURCE_DIR}/startup)
target_link_libraries(bench_startup_app PRIVATE drennvale-engine Qt6::Widgets Qt6::Network drennvale_flags)
set_target_properties(bench_startup_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  BUILD_RPATH "$ORIGIN")
add_dependencies(bench_startup_app drennvale-app)

# The same host start-up, then an unlock typed into the unlock screen, ending at the first card
# of the vault list.
add_executable(bench_startup_list ${CMAKE_CURRENT_SOURCE_DIR}/startup/StartupList.cpp
  ${PROJECT_SOURCE_DIR}/host/MainWindow.cpp ${PROJECT_SOURCE_DIR}/host/AppDelegate.cpp
  ${PROJECT_SOURCE_DIR}/host/GeneratedPluginRegistrant.cpp ${PROJECT_SOURCE_DIR}/host/ICloudBackupChannel.cpp
  ${PROJECT_SOURCE_DIR}/host/WindowPlacement.cpp)
target_include_directories(bench_startup_list PRIVATE ${PROJECT_SOURCE_DIR}/host ${CMAKE_CURRENT_SOURCE_DIR}/startup)
target_link_libraries(bench_startup_list PRIVATE drennvale-engine Qt6::Widgets Qt6::Network drennvale_flags)
# The derivation's headers alone: the function comes from the library the program loads.
target_include_directories(bench_startup_list PRIVATE ${OPENSSL_INCLUDE_DIR})
set_target_properties(bench_startup_list PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  BUILD_RPATH "$ORIGIN")
add_dependencies(bench_startup_list drennvale-app)

add_executable(bench_startup_bare ${CMAKE_CURRENT_SOURCE_DIR}/startup/StartupBare.cpp)
target_include_directories(bench_startup_bare PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/startup)
target_link_libraries(bench_startup_bare PRIVATE Qt6::Widgets drennvale_flags)
set_target_properties(bench_startup_bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(TARGET bench_start_to_list)
  target_compile_definitions(bench_start_to_list PRIVATE DRENNVALE_BENCH_BIN="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_start_to_list bench_startup_list)
endif()
if(TARGET bench_startup)
  target_compile_definitions(bench_startup PRIVATE DRENNVALE_BENCH_BIN="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_startup bench_startup_app bench_startup_bare)
endif()
