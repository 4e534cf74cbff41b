#pragma once

#include <QFuture>
#include <QString>
#include <memory>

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

    // Starts the job on the keychain thread. The future finishes once `outcome` is filled in.
    static QFuture<void> submit(Operation operation, QString service, QString key, QString value,
                                std::shared_ptr<Outcome> outcome);

private:
    KeychainWorker();
    ~KeychainWorker();
    static KeychainWorker &instance();
    static void shutDown();

    QThread *m_thread;
    QObject *m_context; // lives on m_thread
};
