#pragma once

#include "platform/SecureStore.h"

#include <QMap>
#include <QStringList>
#include <functional>

// The keychain in memory. It can be told to fail the Nth write or removal from now (1 = the
// next one), to fail every read or the reads of some entries, or to fail every operation, so that tests can cut a
// sequence of keychain writes at any step. A hook runs after each stored write, so that a test can lock the vault (or
// do anything else) between two steps of an operation. It answers at once unless told to answer from the event loop.
class InMemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void failNthWrite(int n) { m_writesUntilFailure = n; }
    void failNthRemove(int n) { m_removesUntilFailure = n; }
    // Called with the key after every successful write; cleared with an empty function.
    void setAfterWrite(std::function<void(const QString &key)> hook) { m_afterWrite = std::move(hook); }
    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailingReads(QStringList keys) { m_failingReads = std::move(keys); }
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    // Every operation first waits for the event loop, as the real keychain's answers do, so
    // that callers really suspend at each await.
    void setAnswerLater(bool later) { m_answerLater = later; }

    // Direct access for arranging and inspecting a test's state.
    QMap<QString, QString> &entries() { return m_entries; }
    const QStringList &writeLog() const { return m_writeLog; }
    int writeCount() const { return int(m_writeLog.size()); }
    int readCount() const { return m_reads; }
    // Reads asked for and not answered yet, and the most there were at once since the last reset.
    int readsInFlight() const { return m_readsInFlight; }
    int peakReadsInFlight() const { return m_peakReadsInFlight; }
    void resetPeakReadsInFlight() { m_peakReadsInFlight = m_readsInFlight; }
    // The same for removals.
    int removalsInFlight() const { return m_removalsInFlight; }
    int peakRemovalsInFlight() const { return m_peakRemovalsInFlight; }
    void resetPeakRemovalsInFlight() { m_peakRemovalsInFlight = m_removalsInFlight; }

private:
    QMap<QString, QString> m_entries;
    QStringList m_writeLog;
    int m_reads = 0;
    int m_readsInFlight = 0;
    int m_peakReadsInFlight = 0;
    int m_removalsInFlight = 0;
    int m_peakRemovalsInFlight = 0;
    int m_writesUntilFailure = 0;
    int m_removesUntilFailure = 0;
    std::function<void(const QString &key)> m_afterWrite;
    bool m_failReads = false;
    QStringList m_failingReads;
    bool m_unavailable = false;
    bool m_answerLater = false;
};
