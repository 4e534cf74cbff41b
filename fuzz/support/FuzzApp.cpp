/*
 * Sets up the one application object and the silenced log that targets share, and runs void tasks
 * to their end.
 */
#include "support/FuzzApp.h"

#include "core/DebugLog.h"

namespace FuzzApp {

void init()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    DebugLog::silence();
}

void run(QCoro::Task<void> task)
{
    // The template run needs a value to keep, so the void task is wrapped in one that yields true.
    auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    (void)run(wrapped(std::move(task)));
}

} // namespace FuzzApp
