#include "WindowDriverPlugin.h"

#include "ObjectCensus.h"
#include "WindowDriver.h"

QObject *WindowDriverPlugin::create(const QString &name, const QString &spec)
{
    if (name.compare(QLatin1String("drennvalewindowdriver"), Qt::CaseInsensitive) != 0 || spec.isEmpty())
        return nullptr;
    // From here on every QObject made is counted, for the memory benches.
    ObjectCensus::install();
    // Qt owns what a generic plug-in creates and deletes it with the application.
    auto *driver = new WindowDriver;
    if (!driver->listen(spec)) {
        delete driver;
        return nullptr;
    }
    return driver;
}
