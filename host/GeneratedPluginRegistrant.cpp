#include "GeneratedPluginRegistrant.h"

#include "engine/PluginRegistry.h"

void RegisterGeneratedPlugins(PluginRegistry *registry)
{
    // The plug-ins' Linux halves live inside App and reach the desktop directly; none needs a
    // native half in the host yet.
    (void)registry;
}
