/*
 * Registers the compiled-in asset resources once, on the first call only.
 */
#include "ui/AppResources.h"

#include <QtCore/qglobal.h>

static void registerAssets()
{
    Q_INIT_RESOURCE(assets);
}

void AppResources::ensureRegistered()
{
    static const bool done = (registerAssets(), true);
    (void)done;
}
