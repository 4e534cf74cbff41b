# Fails when a file of App includes what its folder may not depend on. Run as a test:
#   cmake -DAPP_DIR=<app> -DWIDGETS_DIR=<QtWidgets include folder> -P CheckLayering.cmake
#
# The layers, lowest first; each may include only what stands below it:
#   core, models, platform, l10n  <-  services/vault  <-  services/items, services/sync
#   <-  services/cloud  <-  services/bridge  <-  state  <-  ui, features  <-  main
# Nothing below ui/ and features/ includes a QtWidgets header.
# The vault's three rooms: the list (features/vault) opens the health report (features/health);
# the item editor (features/editor) and the health report include neither of the others.
if(NOT APP_DIR OR NOT WIDGETS_DIR)
  message(FATAL_ERROR "CheckLayering: APP_DIR and WIDGETS_DIR are required")
endif()

# Every header QtWidgets installs, as an include name (<QWidget>, <QtWidgets/QWidget>, ...).
file(GLOB widget_headers RELATIVE ${WIDGETS_DIR} ${WIDGETS_DIR}/Q*)
list(FILTER widget_headers EXCLUDE REGEX "\\.h$")
list(JOIN widget_headers "|" widget_names)
set(widgets_include "include[ \t]*<((QtWidgets/)?(${widget_names})|QtWidgets(/.*)?)>")

# folder|includes it must not have
set(rules
  "core|\"(services|state|ui|features)/"
  "models|\"(services|state|ui|features)/"
  "platform|\"(services|state|ui|features)/"
  "services/vault|\"(services/(items|sync|cloud|bridge)|state|ui|features)/"
  "services/items|\"(services/(sync|cloud|bridge)|state|ui|features)/"
  "services/sync|\"(services/(items|cloud|bridge)|state|ui|features)/"
  "services/cloud|\"(services/bridge|state|ui|features)/"
  "services/bridge|\"(state|ui|features)/"
  "state|\"(ui|features)/"
  "features/vault|\"features/editor/"
  "features/editor|\"features/(vault|health)/"
  "features/health|\"features/(vault|editor)/")
# The category presets describe template items through the template catalogue, whose
# repository and conversions are widget-free: the one way from models/ down into features/.
set(models_may_include "\"features/templates/(TemplateRepository|TemplateCategoryStyle|TemplateConversions)\\.h\"")

set(failures "")
foreach(rule ${rules})
  string(FIND "${rule}" "|" bar)
  string(SUBSTRING "${rule}" 0 ${bar} folder)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${rule}" ${after} -1 forbidden)
  file(GLOB_RECURSE files ${APP_DIR}/${folder}/*.h ${APP_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      set(bad FALSE)
      if(line MATCHES "${widgets_include}" AND NOT folder MATCHES "^features/")
        set(bad TRUE)
      elseif(line MATCHES "include[ \t]*${forbidden}")
        if(NOT (folder STREQUAL "models" AND line MATCHES "${models_may_include}"))
          set(bad TRUE)
        endif()
      endif()
      if(bad)
        file(RELATIVE_PATH shown ${APP_DIR} ${file})
        string(APPEND failures "  ${shown}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes that break the layering of app/ (see app/README.md):\n${failures}")
endif()
message(STATUS "CheckLayering: every include of app/ follows the layering")
