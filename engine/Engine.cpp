#include "engine/Engine.h"

#include "engine/AppEntry.h"
#include "engine/BinaryMessenger.h"
#include "engine/EngineView.h"
#include "engine/PluginRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

Engine::Engine(QObject *parent)
    : QObject(parent), m_messenger(new BinaryMessenger(this)), m_view(new EngineView),
      m_registry(std::make_unique<PluginRegistry>(m_messenger, m_view))
{
}

Engine::~Engine()
{
    // The host normally reparents the view into its window; otherwise it is ours to delete.
    if (m_view && !m_view->parent())
        delete m_view;
}

QString Engine::defaultAppLibraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libdrennvale-app.so"));
}

bool Engine::run(const QString &appLibraryPath)
{
    m_appLibrary = std::make_unique<QLibrary>(appLibraryPath);
    // App stays loaded for the whole run: its objects live until the process ends.
    m_appLibrary->setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_appLibrary->load()) {
        m_error = m_appLibrary->errorString();
        return false;
    }
    auto entry = reinterpret_cast<DrennvaleAppEntry>(m_appLibrary->resolve(DRENNVALE_APP_ENTRY_SYMBOL));
    if (!entry) {
        m_error = m_appLibrary->errorString();
        return false;
    }
    const int status = entry(this);
    if (status != 0) {
        m_error = QStringLiteral("App entry failed with status %1").arg(status);
        return false;
    }
    return true;
}
