/*
 * Keeps a set of every live QObject by chaining into Qt's object add and remove hooks, and reports
 * it, along with glibc heap figures, as compact JSON. install saves any hooks already in place,
 * and the census functions call them after recording, so earlier listeners keep working. Objects
 * made before install are not counted. The set sits behind a mutex because the hooks fire on any
 * thread. objects, heap and trim are separate reads or actions for a driver.
 */
#include "ObjectCensus.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <mutex>

// Qt's hook table (qhooks_p.h, a private header that is not installed): its slots 3 and 4 are
// called with every QObject made and destroyed, on whatever thread that happens.
QT_BEGIN_NAMESPACE
extern quintptr Q_CORE_EXPORT qtHookData[];
QT_END_NAMESPACE

namespace {

constexpr int kAddObjectHook = 3;
constexpr int kRemoveObjectHook = 4;

struct Census {
    std::mutex mutex;
    QSet<QObject *> live;
    quintptr nextAdd = 0;
    quintptr nextRemove = 0;
};

Census &census()
{
    static Census *const instance = new Census; // never destroyed: objects die after exit handlers
    return *instance;
}

void onObjectAdded(QObject *object)
{
    Census &c = census();
    {
        std::lock_guard lock(c.mutex);
        c.live.insert(object);
    }
    if (c.nextAdd)
        reinterpret_cast<void (*)(QObject *)>(c.nextAdd)(object);
}

void onObjectRemoved(QObject *object)
{
    Census &c = census();
    {
        std::lock_guard lock(c.mutex);
        c.live.remove(object);
    }
    if (c.nextRemove)
        reinterpret_cast<void (*)(QObject *)>(c.nextRemove)(object);
}

} // namespace

void ObjectCensus::install()
{
    // Checking the add slot makes a second install a no-op, which keeps the saved previous hooks
    // from pointing back at these functions.
    if (installed())
        return;
    Census &c = census();
    c.nextAdd = qtHookData[kAddObjectHook];
    c.nextRemove = qtHookData[kRemoveObjectHook];
    qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&onObjectAdded);
    qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(&onObjectRemoved);
}

bool ObjectCensus::installed()
{
    return qtHookData[kAddObjectHook] == reinterpret_cast<quintptr>(&onObjectAdded);
}

QString ObjectCensus::objects(int classes)
{
    QHash<QString, int> counts;
    qsizetype total = 0;
    {
        Census &c = census();
        std::lock_guard lock(c.mutex);
        total = c.live.size();
        // Read on the UI thread while other threads may make objects: an object being built
        // elsewhere may still show the class of a base.
        for (QObject *object : std::as_const(c.live))
            ++counts[QLatin1String(object->metaObject()->className())];
    }
    QList<std::pair<int, QString>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({it.value(), it.key()});
    // Sorted by count, highest first, with ties in no set order. With 3 QTimer and 1 QWidget and
    // classes 1, the result is {"total":4,"classes":{"QTimer":3}}; QJsonObject stores the kept
    // classes by name, not by count.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QJsonObject top;
    // A classes value of 0 or below gives an empty classes object.
    for (qsizetype i = 0; i < std::min<qsizetype>(classes, sorted.size()); ++i)
        top.insert(sorted[i].second, sorted[i].first);
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("total"), qint64(total)}, {QStringLiteral("classes"), top}})
            .toJson(QJsonDocument::Compact));
}

QString ObjectCensus::heap()
{
    const struct mallinfo2 info = mallinfo2();
    // The arenas: malloc_info's XML names each one as <heap nr=...>.
    char *text = nullptr;
    size_t size = 0;
    int arenas = 0;
    if (FILE *stream = open_memstream(&text, &size)) {
        malloc_info(0, stream);
        fclose(stream);
        // Steps one byte past each match so the search resumes after it; if open_memstream fails,
        // arenas stays 0.
        for (const char *at = text; (at = strstr(at, "<heap nr=")); ++at)
            ++arenas;
        free(text);
    }
    // Byte counts from mallinfo2 are divided down to whole KiB, rounding down.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("arenas"), arenas},
                                                       {QStringLiteral("in_use_kb"), qint64(info.uordblks / 1024)},
                                                       {QStringLiteral("free_kb"), qint64(info.fordblks / 1024)},
                                                       {QStringLiteral("mmapped_kb"), qint64(info.hblkhd / 1024)},
                                                       {QStringLiteral("arena_kb"), qint64(info.arena / 1024)}})
                                 .toJson(QJsonDocument::Compact));
}

void ObjectCensus::trim()
{
    // Asks glibc to return free heap memory to the system, keeping no extra padding at the top.
    malloc_trim(0);
}
