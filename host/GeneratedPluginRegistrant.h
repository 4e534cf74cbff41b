#pragma once

class PluginRegistry;

// Registers the native half of every plug-in with the engine, in a fixed order.
void RegisterGeneratedPlugins(PluginRegistry *registry);
