#pragma once

#include <QObject>
#include <chrono>

// How far a store's current upload or download has come, or how long it waits because the
// service asked it to, for the screen where the user waits. Told often; announces a change only
// when the whole percent, the phase or the wait changes.
class TransferProgress : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, uploading, downloading, waiting };

    // Ends the progress when a transfer ends, on every path.
    class Scope {
    public:
        explicit Scope(TransferProgress &progress) : m_progress(progress) {}
        ~Scope() { m_progress.finished(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        TransferProgress &m_progress;
    };

    using QObject::QObject;

    Phase phase() const { return m_phase; }
    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }
    // 0 to 100; 0 while the total is unknown.
    int percent() const;
    // The wait asked for, in whole seconds (at least 1), while waiting.
    qint64 waitSeconds() const { return m_waitSeconds; }

    void moved(Phase direction, qint64 done, qint64 total);
    void waiting(std::chrono::milliseconds wait);
    void finished();

signals:
    void changed();

private:
    Phase m_phase = Phase::idle;
    qint64 m_done = 0;
    qint64 m_total = 0;
    qint64 m_waitSeconds = 0;
};
