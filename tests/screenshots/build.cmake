# The screenshot renderer (not a test): scripts/screenshots runs it under Xvfb.
add_executable(drennvale-screenshots ${CMAKE_CURRENT_SOURCE_DIR}/screenshots/Screenshots.cpp)
drennvale_test_program(drennvale-screenshots)
set_target_properties(drennvale-screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

