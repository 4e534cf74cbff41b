#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

class GoogleAuthorizedClient;

// A Drive error answer (any status but 2xx), or a body that is not what Drive sends. The text
// holds the status and the server's message, e.g. "Google Drive request failed (403): ...".
class DriveApiError : public std::runtime_error {
public:
    DriveApiError(int status, const std::string &text) : std::runtime_error(text), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

struct DriveFile {
    QString id;
    QString name;
    QString modifiedTime;
};

// The few Drive v3 calls the store needs, over an authorising client.
class GoogleDriveClient {
public:
    GoogleDriveClient(GoogleAuthorizedClient &client, QUrl apisBase);

    QCoro::Task<QList<DriveFile>> listFiles(QString query, QString spaces, QString fields);
    // The content ("alt=media").
    QCoro::Task<QByteArray> getMedia(QString fileId);
    // A multipart upload of the metadata and the content; the new file's id.
    QCoro::Task<QString> createFile(QString name, QStringList parents, QByteArray content);
    // Replaces the content, metadata unchanged.
    QCoro::Task<void> updateMedia(QString fileId, QByteArray content);
    // "about" with fields "user(emailAddress)".
    QCoro::Task<std::optional<QString>> aboutEmail();

private:
    QUrl url(const QString &path, const QList<std::pair<QString, QString>> &query) const;

    GoogleAuthorizedClient &m_client;
    QUrl m_base;
};
