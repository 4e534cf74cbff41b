# Locking the keychain's collection would break every other test of the shared session: this
# test runs in a session and a keyring of its own.
add_executable(test_platform_keychain_locked ${CMAKE_CURRENT_SOURCE_DIR}/platform/keychain_locked.cpp)
target_link_libraries(test_platform_keychain_locked PRIVATE drennvale-app-core drennvale-test-support Qt6::Test
  drennvale_flags)
set_target_properties(test_platform_keychain_locked PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME platform_keychain_locked
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/private-keyring $<TARGET_FILE:test_platform_keychain_locked>)
set_tests_properties(platform_keychain_locked PROPERTIES TIMEOUT 300 LABELS platform)
