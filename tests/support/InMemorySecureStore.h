#pragma once

#include "platform/SecureStore.h"

#include <QMap>
#include <QStringList>

// The keychain in memory. It can be told to fail the Nth write from now (1 = the next one),
// to fail every read, or to fail every operation, so that tests can cut a sequence of keychain
// writes at any step.
class InMemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void failNthWrite(int n) { m_writesUntilFailure = n; }
    void setFailReads(bool fail) { m_failReads = fail; }
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }

    // Direct access for arranging and inspecting a test's state.
    QMap<QString, QString> &entries() { return m_entries; }
    const QStringList &writeLog() const { return m_writeLog; }
    int writeCount() const { return int(m_writeLog.size()); }
    int readCount() const { return m_reads; }

private:
    QMap<QString, QString> m_entries;
    QStringList m_writeLog;
    int m_reads = 0;
    int m_writesUntilFailure = 0;
    bool m_failReads = false;
    bool m_unavailable = false;
};
