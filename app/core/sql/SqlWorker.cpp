/*
 * Runs posted jobs on one thread started on first use: a QObject moved to that thread receives
 * each job as a queued call, so the jobs run there one after another.
 */
#include "core/sql/SqlWorker.h"

#include <QCoreApplication>
#include <QThread>

namespace {

QObject *workerContext()
{
    static QObject *context = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("sql-worker"));
        auto *object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

} // namespace

void SqlWorker::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(workerContext(), std::move(job), Qt::QueuedConnection);
}
