#pragma once

#include "services/cloud/CloudHttp.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

class GoogleAuthorizedClient;
class TransferProgress;

// A Drive error answer (any status but 2xx), or a body that is not what Drive sends. The text
// holds the status and the server's message, e.g. "Google Drive request failed (403): ...".
class DriveApiError : public std::runtime_error {
public:
    DriveApiError(int status, const std::string &text, bool busy = false)
        : std::runtime_error(text), m_status(status), m_busy(busy)
    {
    }
    int status() const { return m_status; }
    // The service was busy (429, 5xx, a 403 rate limit): the same call may pass later.
    bool busy() const { return m_busy; }

private:
    int m_status;
    bool m_busy;
};

struct DriveFile {
    QString id;
    QString name;
    QString modifiedTime;
};

// One page of a listing; more pages follow while nextPageToken is set.
struct DriveFilePage {
    QList<DriveFile> files;
    QString nextPageToken;
};

// How the envelope goes up. The defaults are what Drive documents: simple and multipart uploads
// for 5 MB or less, resumable ones in chunks of a multiple of 256 KiB above.
struct DriveUploadTuning {
    static constexpr qint64 kChunkUnit = 256 * 1024;
    qint64 simpleUploadLimit = 5 * 1000 * 1000;
    qint64 chunkBytes = 4 * kChunkUnit;
    // New sessions after one ended (404 or 410 from its address).
    int sessionStarts = 3;
    // Failed tries of one chunk (a cut connection, a server failure) before the upload fails.
    int chunkTries = 5;
};

// The few Drive v3 calls the store needs, over an authorising client.
class GoogleDriveClient {
public:
    GoogleDriveClient(GoogleAuthorizedClient &client, QUrl apisBase, DriveUploadTuning tuning = {},
                      TransferProgress *progress = nullptr);

    QCoro::Task<DriveFilePage> listFiles(QString query, QString spaces, QString fields, QString pageToken = {});
    // The content ("alt=media").
    QCoro::Task<QByteArray> getMedia(QString fileId);
    // Creates the file (no id) or replaces its content, by the upload its size calls for; the
    // file's id.
    QCoro::Task<QString> upload(std::optional<QString> fileId, QString name, QStringList parents, QByteArray content);
    // A multipart upload of the metadata and the content; the new file's id.
    QCoro::Task<QString> createFile(QString name, QStringList parents, QByteArray content);
    // Replaces the content, metadata unchanged.
    QCoro::Task<void> updateMedia(QString fileId, QByteArray content);
    // A resumable upload: a session, then the content in chunks, resumed from what Drive says
    // it holds after a cut, and started again when the session ended.
    QCoro::Task<QString> uploadResumable(std::optional<QString> fileId, QString name, QStringList parents,
                                         QByteArray content);
    // "about" with fields "user(emailAddress)".
    QCoro::Task<std::optional<QString>> aboutEmail();

    // Drive's 403 that means "slow down" (userRateLimitExceeded, rateLimitExceeded).
    static bool isRateLimit(const CloudHttpResponse &response);

private:
    QUrl url(const QString &path, const QList<std::pair<QString, QString>> &query) const;
    CloudHttp::RetryOptions retryOptions() const;
    QCoro::Task<QUrl> startSession(std::optional<QString> fileId, QString name, QStringList parents, qint64 size);
    // The id once the whole content is held; nothing when the session ended.
    QCoro::Task<std::optional<QString>> sendToSession(QUrl session, QByteArray content);

    GoogleAuthorizedClient &m_client;
    QUrl m_base;
    DriveUploadTuning m_tuning;
    TransferProgress *m_progress;
};
