# Locking the keychain's collection would break every other test of the shared session: this
# test runs in a session and a keyring of its own.
add_executable(test_platform_keychain_locked ${CMAKE_CURRENT_SOURCE_DIR}/platform/keychain_locked.cpp)
drennvale_test_program(test_platform_keychain_locked)
add_test(NAME platform_keychain_locked
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/private-keyring $<TARGET_FILE:test_platform_keychain_locked>)
set_tests_properties(platform_keychain_locked PROPERTIES TIMEOUT 300 LABELS platform)

# Restarting the keyring daemon would end the sessions of every other test of the shared one.
add_executable(test_platform_keychain_restarted ${CMAKE_CURRENT_SOURCE_DIR}/platform/keychain_restarted.cpp)
drennvale_test_program(test_platform_keychain_restarted)
add_test(NAME platform_keychain_restarted
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/private-keyring $<TARGET_FILE:test_platform_keychain_restarted>)
set_tests_properties(platform_keychain_restarted PROPERTIES TIMEOUT 300 LABELS platform)
