#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class BinaryMessenger;
class QWidget;

// What a plug-in's native half receives when it registers: the channels and the window.
class PluginRegistrar {
public:
    PluginRegistrar(QString key, BinaryMessenger *messenger, QWidget *view)
        : m_key(std::move(key)), m_messenger(messenger), m_view(view)
    {
    }

    const QString &key() const { return m_key; }
    BinaryMessenger *messenger() const { return m_messenger; }
    QWidget *view() const { return m_view; }

private:
    QString m_key;
    BinaryMessenger *m_messenger;
    QWidget *m_view;
};

// One registrar per plug-in key, kept in registration order.
class PluginRegistry {
public:
    PluginRegistry(BinaryMessenger *messenger, QWidget *view);
    ~PluginRegistry();

    PluginRegistrar *registrarForPlugin(const QString &key);
    bool hasPlugin(const QString &key) const { return m_registrars.contains(key); }
    const QStringList &pluginKeys() const { return m_order; }

private:
    BinaryMessenger *m_messenger;
    QWidget *m_view;
    QHash<QString, std::shared_ptr<PluginRegistrar>> m_registrars;
    QStringList m_order;
};
