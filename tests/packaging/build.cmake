# The installed tree: cmake --install into a temporary prefix, then the desktop's validators.
add_test(NAME packaging_install COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_install.sh
  ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}/app/l10n/messages)
set_tests_properties(packaging_install PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS packaging)

# The program of the build shows its icon on a real window (an X server of its own).
add_test(NAME packaging_window_icon COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_window_icon.sh
  ${CMAKE_BINARY_DIR}/bin/drennvale ${PROJECT_SOURCE_DIR}/scripts/with-keyring)
set_tests_properties(packaging_window_icon PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS packaging)
