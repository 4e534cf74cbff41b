#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class BinaryMessenger;
#include "engine/EngineView.h"
class PluginRegistry;
class QLibrary;

// The host's embedding of App: the messenger for named channels, the plug-in registry and the
// view that App's root view fills. run() loads App from the folder of the executable.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject *parent = nullptr);
    ~Engine() override;

    BinaryMessenger *messenger() const { return m_messenger; }
    PluginRegistry *registry() const { return m_registry.get(); }
    EngineView *view() const { return m_view; }

    // Loads the App library (never unloaded) and calls its entry. False, with errorString(), when
    // the library or its entry cannot be found or the entry fails.
    bool run(const QString &appLibraryPath = defaultAppLibraryPath());
    QString errorString() const { return m_error; }

    static QString defaultAppLibraryPath();

private:
    BinaryMessenger *m_messenger;
    QPointer<EngineView> m_view;
    std::unique_ptr<PluginRegistry> m_registry;
    std::unique_ptr<QLibrary> m_appLibrary;
    QString m_error;
};
