# The host's single-instance socket is host code, not App's: its test compiles it in.
add_executable(test_host_single_instance ${CMAKE_CURRENT_SOURCE_DIR}/host/single_instance.cpp
  ${PROJECT_SOURCE_DIR}/host/SingleInstance.cpp ${PROJECT_SOURCE_DIR}/host/SingleInstance.h)
target_include_directories(test_host_single_instance PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(test_host_single_instance PRIVATE Qt6::Network Qt6::Test drennvale_flags)
target_compile_definitions(test_host_single_instance PRIVATE DRENNVALE_BINARY_DIR="${CMAKE_BINARY_DIR}/bin")
set_target_properties(test_host_single_instance PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME host_single_instance COMMAND test_host_single_instance)
set_tests_properties(host_single_instance PROPERTIES TIMEOUT 120 LABELS host)
# The host's iCloud Drive channel, driven through a real method channel by the App's store.
add_executable(test_host_icloud_channel ${CMAKE_CURRENT_SOURCE_DIR}/host/icloud_channel.cpp
  ${PROJECT_SOURCE_DIR}/host/ICloudBackupChannel.cpp ${PROJECT_SOURCE_DIR}/host/ICloudBackupChannel.h)
target_include_directories(test_host_icloud_channel PRIVATE ${PROJECT_SOURCE_DIR}/host)
drennvale_test_program(test_host_icloud_channel)
add_test(NAME host_icloud_channel COMMAND test_host_icloud_channel)
set_tests_properties(host_icloud_channel PROPERTIES TIMEOUT 120 LABELS host)

# So is the main window's placement.
add_executable(test_host_window_placement ${CMAKE_CURRENT_SOURCE_DIR}/host/window_placement.cpp
  ${PROJECT_SOURCE_DIR}/host/WindowPlacement.cpp ${PROJECT_SOURCE_DIR}/host/WindowPlacement.h)
target_include_directories(test_host_window_placement PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(test_host_window_placement PRIVATE Qt6::Widgets Qt6::Test drennvale_flags)
set_target_properties(test_host_window_placement PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
  AUTOMOC ON)
add_test(NAME host_window_placement COMMAND test_host_window_placement)
set_tests_properties(host_window_placement PROPERTIES TIMEOUT 120 LABELS host)

# The unlock road runs the Release program that scripts/run builds, driven through the test-only
# window driver plug-in: the normal build's own program, and in the sanitizer build the normal
# build's program in build/ (scripts/test --sanitize builds it first).
if(DRENNVALE_SANITIZE)
  set(drennvale_release_program_dir "${PROJECT_SOURCE_DIR}/build/bin")
else()
  set(drennvale_release_program_dir "${CMAKE_BINARY_DIR}/bin")
endif()
set(DRENNVALE_RELEASE_PROGRAM_DIR "${drennvale_release_program_dir}" CACHE PATH
  "Folder of the Release program that the unlock road starts")
target_compile_definitions(test_host_unlock_road PRIVATE
  DRENNVALE_RELEASE_BINARY_DIR="${DRENNVALE_RELEASE_PROGRAM_DIR}"
  DRENNVALE_TEST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/plugins"
  DRENNVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(test_host_unlock_road drennvale-window-driver)
# It starts the real program and drives its window: alone, so that a loaded machine cannot
# starve it past its waits.
set_tests_properties(host_unlock_road PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)

# Core dumps off: host code too.
add_executable(test_host_process_hardening ${CMAKE_CURRENT_SOURCE_DIR}/host/process_hardening.cpp
  ${PROJECT_SOURCE_DIR}/host/ProcessHardening.cpp ${PROJECT_SOURCE_DIR}/host/ProcessHardening.h)
target_include_directories(test_host_process_hardening PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(test_host_process_hardening PRIVATE Qt6::Test drennvale_flags)
set_target_properties(test_host_process_hardening PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
  AUTOMOC ON)
add_test(NAME host_process_hardening COMMAND test_host_process_hardening)
set_tests_properties(host_process_hardening PROPERTIES TIMEOUT 120 LABELS host)
