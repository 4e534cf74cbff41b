/*
 * Creates a registrar on the first request for a key and returns that same one afterwards; m_order
 * records each key once, in first-request order.
 */
#include "engine/PluginRegistry.h"

PluginRegistry::PluginRegistry(BinaryMessenger *messenger, QWidget *view) : m_messenger(messenger), m_view(view)
{
}

PluginRegistry::~PluginRegistry() = default;

PluginRegistrar *PluginRegistry::registrarForPlugin(const QString &key)
{
    auto it = m_registrars.find(key);
    if (it == m_registrars.end()) {
        it = m_registrars.insert(key, std::make_shared<PluginRegistrar>(key, m_messenger, m_view));
        m_order.append(key);
    }
    return it->get();
}
