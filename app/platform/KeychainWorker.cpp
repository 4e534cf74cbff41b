#include "platform/KeychainWorker.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QThread>
#include <qt6keychain/keychain.h>

namespace {

KeychainWorker *g_worker = nullptr;

QKeychain::Job *makeJob(KeychainWorker::Operation operation, const QString &service, const QString &value)
{
    switch (operation) {
    case KeychainWorker::Operation::read:
        return new QKeychain::ReadPasswordJob(service);
    case KeychainWorker::Operation::write: {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setTextData(value);
        return job;
    }
    case KeychainWorker::Operation::remove:
        return new QKeychain::DeletePasswordJob(service);
    }
    return nullptr;
}

// libsecret keeps one connection to the Secret Service for the process, with the session it
// opened: after the keyring daemon restarts, every job fails with "The session wrapping the secret
// does not exist". Dropping that connection makes the next job open a new one. Run on the
// keychain thread, between jobs.
void dropSecretServiceConnection()
{
    using Disconnect = void (*)();
    static const auto disconnect =
        reinterpret_cast<Disconnect>(QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (disconnect)
        disconnect();
}

} // namespace

KeychainWorker::KeychainWorker() : m_thread(new QThread), m_context(new QObject)
{
    m_thread->setObjectName(QStringLiteral("Keychain"));
    // Requests posted before the thread's loop runs wait in its queue.
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

KeychainWorker::~KeychainWorker()
{
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

KeychainWorker &KeychainWorker::instance()
{
    if (!g_worker) {
        g_worker = new KeychainWorker;
        // The thread ends with the application object, before the statics go.
        qAddPostRoutine(&KeychainWorker::shutDown);
    }
    return *g_worker;
}

void KeychainWorker::shutDown()
{
    delete g_worker;
    g_worker = nullptr;
}

void KeychainWorker::submit(Operation operation, QString service, QString key, QString value,
                            std::function<void(Outcome)> done)
{
    // The job is made, started and finished on the keychain thread, where QtKeychain and
    // libsecret then run their whole conversation with the Secret Service.
    QMetaObject::invokeMethod(
        instance().m_context,
        [operation, service = std::move(service), key = std::move(key), value = std::move(value),
         done = std::move(done)] {
            QKeychain::Job *job = makeJob(operation, service, value);
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, operation, done] {
                Outcome outcome;
                outcome.error = int(job->error());
                outcome.errorString = job->errorString();
                if (operation == Operation::read && job->error() == QKeychain::NoError)
                    outcome.text = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
                outcome.finished = true;
                if (job->error() == QKeychain::OtherError)
                    dropSecretServiceConnection();
                done(std::move(outcome));
                job->deleteLater();
            });
            job->start();
        },
        Qt::QueuedConnection);
}

KeychainWorker::Request::Request(Operation operation, QString service, QString key, QString value)
    : m_operation(operation), m_service(std::move(service)), m_key(std::move(key)), m_value(std::move(value))
{
}

void KeychainWorker::Request::await_suspend(std::coroutine_handle<> waiting)
{
    submit(m_operation, std::move(m_service), std::move(m_key), std::move(m_value), [this, waiting](Outcome outcome) {
        // Filled in on the keychain thread; read only after the queued resume below, on the UI thread.
        m_outcome = std::move(outcome);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    });
}
