#pragma once

class Engine;

// The one symbol that the App library exports. It builds the root view into the engine's view
// and returns 0 on success; the host's event loop then runs the application.
#define DRENNVALE_APP_ENTRY_SYMBOL "drennvale_app_main"
using DrennvaleAppEntry = int (*)(Engine *engine);
