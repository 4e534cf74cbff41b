#pragma once

#include "services/sync/CloudStorageProvider.h"

#include <QObject>
#include <QStringList>

// A cloud store in memory. It can be signed out, refuse authorisation, fail downloads or
// uploads with a given text, hold nothing or any text (another vault's envelope, a damaged
// one), and hold a transfer suspended until release() so that tests can interleave operations.
class InMemoryCloudStore : public QObject, public CloudStorageProvider {
    Q_OBJECT

public:
    bool isSignedIn() const override { return m_signedIn; }
    QCoro::Task<void> ensureAuthorized() override;
    QCoro::Task<std::optional<QString>> downloadBackup() override;
    QCoro::Task<void> uploadBackup(QString envelope) override;

    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }
    void setStored(std::optional<QString> envelope) { m_stored = std::move(envelope); }
    const std::optional<QString> &stored() const { return m_stored; }
    // An empty text clears the failure.
    void failAuthorization(const QString &message) { m_authorizationError = message; }
    void failDownloads(const QString &message) { m_downloadError = message; }
    void failUploads(const QString &message) { m_uploadError = message; }

    // While set, each download (or upload) waits for release() before it reads (or writes).
    void holdDownloads(bool hold) { m_holdDownloads = hold; }
    void holdUploads(bool hold) { m_holdUploads = hold; }
    int waitingCount() const { return m_waiting; }
    void release() { emit released(); }

    int authorizationCount() const { return m_authorizations; }
    int downloadCount() const { return m_downloads; }
    // Every text uploaded, in order.
    const QStringList &uploads() const { return m_uploads; }

signals:
    void released();

private:
    QCoro::Task<void> waitIfHeld(bool hold);

    bool m_signedIn = true;
    std::optional<QString> m_stored;
    QString m_authorizationError;
    QString m_downloadError;
    QString m_uploadError;
    bool m_holdDownloads = false;
    bool m_holdUploads = false;
    int m_waiting = 0;
    int m_authorizations = 0;
    int m_downloads = 0;
    QStringList m_uploads;
};
