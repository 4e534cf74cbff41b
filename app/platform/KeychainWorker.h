#pragma once

#include <QString>
#include <coroutine>
#include <functional>

class QObject;
class QThread;

// Runs every QtKeychain job on one thread of its own. The first keychain request of a run
// loads libsecret and opens an encrypted session with the Secret Service; on its own thread
// that start-up overlaps with building the window instead of waiting for the UI thread to be
// idle at each of its steps. The jobs run one after another, in the order asked.
class KeychainWorker {
public:
    enum class Operation { read, write, remove };

    // What a finished job reports; `finished` stays false when the run ends first.
    struct Outcome {
        bool finished = false;
        int error = 0; // QKeychain::Error
        QString errorString;
        QString text;
    };

    // Starts the job on the keychain thread; `done` is called there with its outcome.
    static void submit(Operation operation, QString service, QString key, QString value,
                       std::function<void(Outcome)> done);

    // Awaits one job from a coroutine on the UI thread, which it resumes through the event loop
    // (never from the keychain thread). Keep it in a named variable while awaiting it.
    class Request {
    public:
        Request(Operation operation, QString service, QString key, QString value = {});
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        Outcome await_resume() { return std::move(m_outcome); }

    private:
        Operation m_operation;
        QString m_service;
        QString m_key;
        QString m_value;
        Outcome m_outcome;
    };

private:
    KeychainWorker();
    ~KeychainWorker();
    static KeychainWorker &instance();
    static void shutDown();

    QThread *m_thread;
    QObject *m_context; // lives on m_thread
};
