# The UI soak's runner (scripts/soak): it drives the program through the window driver plug-in
# and reads the program's store back with App's own code. Built with the tests, never run by
# CTest.
add_executable(drennvale-soak ${CMAKE_CURRENT_SOURCE_DIR}/soak/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakProgram.cpp ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakProgram.h
  ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakInput.cpp ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakInput.h
  ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakVault.cpp ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakVault.h
  ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakWalk.cpp ${CMAKE_CURRENT_SOURCE_DIR}/soak/SoakWalk.h)
target_link_libraries(drennvale-soak PRIVATE drennvale-app-core Qt6::Network drennvale_flags)
target_compile_options(drennvale-soak PRIVATE ${DRENNVALE_TEST_OPTIMIZATION})
set_target_properties(drennvale-soak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
add_dependencies(drennvale-soak drennvale-window-driver)
