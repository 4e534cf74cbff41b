# Precompiled headers: Qt, QCoro, nlohmann JSON and the standard library cost most of every
# unit's compile time. App's library precompiles them once; the tests (and the fuzz targets),
# which all share one set of flags, reuse one precompiled header between them.
set(DRENNVALE_PRECOMPILED_HEADERS
  <algorithm> <array> <chrono> <functional> <memory> <optional> <stdexcept> <string> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer> <QSet> <QString>
  <QStringList> <QTimer> <QUrl> <QVariant>
  <QApplication> <QEvent> <QHBoxLayout> <QLabel> <QLineEdit> <QMouseEvent> <QPainter>
  <QPushButton> <QScrollArea> <QVBoxLayout> <QWidget>
  <QCoroTask>
  <nlohmann/json.hpp>)
set(DRENNVALE_TEST_PRECOMPILED_HEADERS ${DRENNVALE_PRECOMPILED_HEADERS} <QSignalSpy> <QTemporaryDir> <QTest>)

# Gives `target` App's precompiled headers.
function(drennvale_precompile target)
  target_precompile_headers(${target} PRIVATE ${DRENNVALE_PRECOMPILED_HEADERS})
endfunction()

# A program whose sources include their own moc output gets an empty mocs_compilation.cpp from
# AUTOMOC: loading a precompiled header of 200 MB for it took longer than any real source.
function(drennvale_skip_precompile_for_mocs target)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The first program of a group (the tests, the fuzz targets: each group shares one set of flags)
# builds the group's precompiled header; every later one reuses it.
function(drennvale_precompile_shared target group)
  drennvale_skip_precompile_for_mocs(${target})
  get_property(owner GLOBAL PROPERTY DRENNVALE_PCH_OWNER_${group})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${DRENNVALE_TEST_PRECOMPILED_HEADERS})
    set_property(GLOBAL PROPERTY DRENNVALE_PCH_OWNER_${group} ${target})
  endif()
endfunction()

function(drennvale_precompile_test target)
  drennvale_precompile_shared(${target} tests)
endfunction()
