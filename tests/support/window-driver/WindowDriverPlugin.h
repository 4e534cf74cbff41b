#pragma once

#include <QGenericPlugin>

// Loaded by Qt when QT_QPA_GENERIC_PLUGINS names "drennvalewindowdriver:<socket path>"; the
// driver then listens on that local socket.
class WindowDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WindowDriverPlugin.json")

public:
    QObject *create(const QString &name, const QString &spec) override;
};
