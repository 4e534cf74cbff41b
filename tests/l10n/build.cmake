# The catalogue tests compare every generated member with the JSON sources, through a table of
# accessors that l10n-gen writes; the generator tests run l10n-gen itself on small catalogues.
set(l10n_source_dir ${PROJECT_SOURCE_DIR}/app/l10n)
set(l10n_accessors ${CMAKE_CURRENT_BINARY_DIR}/generated/l10n/MessageAccessors.inc)
add_custom_command(
  OUTPUT ${l10n_accessors}
  COMMAND l10n-gen
    --messages ${l10n_source_dir}/messages
    --arguments ${l10n_source_dir}/arguments.json
    --languages en
    --accessors ${l10n_accessors}
  DEPENDS l10n-gen ${l10n_source_dir}/messages/en.json ${l10n_source_dir}/arguments.json
  COMMENT "Generating the message accessor table for the catalogue tests"
  VERBATIM)
# A target of its own: listed among the test's sources it would tie into AUTOMOC's steps.
add_custom_target(l10n-test-accessors DEPENDS ${l10n_accessors})
add_dependencies(test_l10n_catalogue l10n-test-accessors)
target_include_directories(test_l10n_catalogue PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)

foreach(target test_l10n_catalogue test_l10n_generator)
  target_compile_definitions(${target} PRIVATE
    DRENNVALE_L10N_SOURCE_DIR="${l10n_source_dir}"
    DRENNVALE_L10N_GEN="$<TARGET_FILE:l10n-gen>")
  add_dependencies(${target} l10n-gen)
endforeach()
