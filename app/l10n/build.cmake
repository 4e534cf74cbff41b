# The message catalogue: app/l10n/messages/<code>.json are checked and turned into C++ by
# l10n-gen (tools/l10n-gen) at build time. A catalogue that is incomplete, has a key English
# lacks, changes a placeholder or is not valid UTF-8 JSON stops the build with a message that
# names the language and the key.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/l10n-gen ${PROJECT_BINARY_DIR}/tools/l10n-gen)

set(DRENNVALE_LANGUAGES ar bn de en es fr hi ja pt ru tr ur zh)
set(DRENNVALE_L10N_DIR ${CMAKE_CURRENT_SOURCE_DIR}/l10n)
set(DRENNVALE_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/l10n)

set(l10n_inputs ${DRENNVALE_L10N_DIR}/arguments.json)
set(l10n_outputs ${DRENNVALE_L10N_OUT}/AppLocalizationsMembers.inc)
foreach(code ${DRENNVALE_LANGUAGES})
  string(SUBSTRING ${code} 0 1 first)
  string(SUBSTRING ${code} 1 1 second)
  string(TOUPPER ${first} first)
  list(APPEND l10n_inputs ${DRENNVALE_L10N_DIR}/messages/${code}.json)
  list(APPEND l10n_outputs
    ${DRENNVALE_L10N_OUT}/AppLocalizations${first}${second}.h
    ${DRENNVALE_L10N_OUT}/AppLocalizations${first}${second}.cpp)
endforeach()
list(JOIN DRENNVALE_LANGUAGES "," l10n_language_list)

add_custom_command(
  OUTPUT ${l10n_outputs}
  COMMAND l10n-gen
    --messages ${DRENNVALE_L10N_DIR}/messages
    --arguments ${DRENNVALE_L10N_DIR}/arguments.json
    --languages ${l10n_language_list}
    --output ${DRENNVALE_L10N_OUT}
  DEPENDS l10n-gen ${l10n_inputs}
  COMMENT "Checking and generating the message catalogue"
  VERBATIM)

target_sources(drennvale-app-core PRIVATE ${l10n_outputs})
target_include_directories(drennvale-app-core PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
