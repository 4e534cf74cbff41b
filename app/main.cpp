#include "engine/Engine.h"
#include "engine/EngineView.h"

#include <QWidget>

// The App library's only exported symbol: the engine calls it once, on the UI thread, after the
// host has created the window and registered its plug-ins.
extern "C" __attribute__((visibility("default"))) int drennvale_app_main(Engine *engine)
{
    if (!engine)
        return 1;
    engine->view()->setRootView(new QWidget);
    return 0;
}
