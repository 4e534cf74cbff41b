#pragma once

#include "platform/SecureStore.h"

#include <QMap>
#include <QObject>

// A keychain whose writes can be held open until release(), to show what happens to requests
// that arrive while a write is still running.
class HeldSecureStore : public QObject, public SecureStore {
    Q_OBJECT
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void hold() { m_holding = true; }
    void release();
    int pendingWrites() const { return m_pending; }
    QMap<QString, QString> &entries() { return m_entries; }

signals:
    void released();

private:
    QMap<QString, QString> m_entries;
    bool m_holding = false;
    int m_pending = 0;
};
