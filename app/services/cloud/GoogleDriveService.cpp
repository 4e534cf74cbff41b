/*
 * Keeps the sync envelope as one file in Drive's application-data folder and passes the sign-in
 * calls on to the CloudAuthService unchanged. Each download or upload gets a fresh
 * GoogleDriveClient from _driveApi() and finds the file by a paged listing. It then fetches that
 * file's media, or uploads over it, creating the file when none is found. The whole operation runs
 * under _retryOnNetworkError, which repeats it after failures isTransient accepts, waiting attempt
 * × m_retryUnitMs between tries. The listing inside is wrapped in the same retry, so the two loops
 * nest.
 */
#include "services/cloud/GoogleDriveService.h"

#include "core/DebugLog.h"
#include "core/crypto/StrictText.h"
#include "services/cloud/CloudAuthService.h"
#include "services/cloud/CloudHttp.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/GoogleDriveClient.h"

#include <QCoroTimer>
#include <QTimer>
#include <exception>
#include <type_traits>

namespace {

// Matches the envelope by exact name inside appDataFolder, leaving out trashed copies.
const QString kListQuery =
    QStringLiteral("name = 'drennvale_sync.enc' and 'appDataFolder' in parents and trashed = false");
const QString kSpaces = QStringLiteral("appDataFolder");
// Drive leaves out every member the mask does not name, the next page's token included.
const QString kFields = QStringLiteral("nextPageToken, files(id, name, modifiedTime)");

// A single-shot timer awaited through QCoro, so the wait yields to the event loop instead of
// blocking the thread.
QCoro::Task<void> sleepFor(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

GoogleDriveService::GoogleDriveService(CloudAuthService &auth, QString apisBase, int retryUnitMs,
                                       DriveUploadTuning uploads)
    : m_auth(auth), m_apisBase(std::move(apisBase)), m_retryUnitMs(retryUnitMs), m_uploads(uploads)
{
}

bool GoogleDriveService::isConfigured() const
{
    return m_auth.isConfigured();
}

bool GoogleDriveService::isSignedIn() const
{
    return m_auth.isSignedIn();
}

QCoro::Task<void> GoogleDriveService::ensureAuthorized()
{
    co_await m_auth.ensureAuthorized();
}

QCoro::Task<void> GoogleDriveService::initialize()
{
    co_await m_auth.initialize(QString());
}

QCoro::Task<void> GoogleDriveService::connect()
{
    co_await m_auth.connect(QString());
}

QCoro::Task<void> GoogleDriveService::silentConnect()
{
    co_await m_auth.silentConnect(QString());
}

QCoro::Task<void> GoogleDriveService::disconnect()
{
    co_await m_auth.disconnect();
}

QCoro::Task<bool> GoogleDriveService::hasSilentAuthorization()
{
    co_return co_await m_auth.hasSilentAuthorization();
}

AccountNotifier &GoogleDriveService::currentUserNotifier()
{
    return m_auth.currentUserNotifier();
}

bool GoogleDriveService::isTransient(const std::exception &error)
{
    // A CloudNetworkError is always transient. Any other exception counts only if its lower-cased
    // text contains a marker: "Connection closed by peer" matches, while "Google Drive request
    // failed (403): ..." does not.
    if (dynamic_cast<const CloudNetworkError *>(&error))
        return true;
    const QString text = QString::fromUtf8(error.what()).toLower();
    for (const char *marker : {"socketexception", "network is unreachable", "connection failed", "connection closed",
                               "handshakeexception", "timeoutexception"}) {
        if (text.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

int GoogleDriveService::retryWaitMs(const std::exception_ptr &failure, int attempt) const
{
    // Rethrows only to inspect the type. A failure that is not a std::exception falls through to
    // -1 and is raised unchanged by the caller.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        // Example with the defaults: attempt 1 fails and waits 750 ms, attempt 2 fails and waits
        // 1500 ms, attempt 3 fails and returns -1, so there are at most three tries.
        if (!isTransient(error) || attempt >= kMaxAttempts)
            return -1;
        const int wait = attempt * m_retryUnitMs;
        DebugLog::write(
            QStringLiteral("GoogleDriveService: transient network error (%1), retrying attempt %2/%3 after %4ms...")
                .arg(QString::fromUtf8(error.what()))
                .arg(attempt)
                .arg(kMaxAttempts)
                .arg(wait));
        return wait;
    } catch (...) {
    }
    return -1;
}

QCoro::Task<std::unique_ptr<GoogleDriveClient>> GoogleDriveService::_driveApi()
{
    // A null client is returned as an empty pointer, which the callers turn into
    // kGoogleNotAuthorized.
    GoogleAuthorizedClient *client = co_await m_auth.getAuthenticatedClient();
    if (!client)
        co_return std::unique_ptr<GoogleDriveClient>();
    co_return std::make_unique<GoogleDriveClient>(*client, QUrl(m_apisBase), m_uploads, &m_progress);
}

template <typename T> QCoro::Task<T> GoogleDriveService::_retryOnNetworkError(std::function<QCoro::Task<T>()> operation)
{
    // The failure is stored and handled after the catch block because co_await may not appear
    // inside a handler. Only std::exception is caught; anything else passes straight through.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                co_return;
            } else {
                T result = co_await operation();
                co_return result;
            }
        } catch (const std::exception &) {
            failure = std::current_exception();
        }
        const int wait = retryWaitMs(failure, attempt);
        if (wait < 0)
            std::rethrow_exception(failure);
        co_await sleepFor(wait);
    }
}

QCoro::Task<std::optional<DriveFile>> GoogleDriveService::findOnce(GoogleDriveClient *drive)
{
    // A page may be empty, or partial, before the end of the listing: the file is chosen only
    // once the last page is in.
    QList<DriveFile> files;
    QString pageToken;
    // Pages accumulate until a page has no token or repeats the token just used. kMaxListingPages
    // stops a listing that keeps giving new tokens, reported as a DriveApiError with status 200.
    for (int page = 0;; ++page) {
        if (page >= kMaxListingPages)
            throw DriveApiError(200, "Google Drive listing did not end");
        const DriveFilePage answer = co_await drive->listFiles(kListQuery, kSpaces, kFields, pageToken);
        files.append(answer.files);
        if (answer.nextPageToken.isEmpty() || answer.nextPageToken == pageToken)
            break;
        pageToken = answer.nextPageToken;
    }
    if (files.isEmpty())
        co_return std::nullopt;
    // With several matches the first one listed is taken; the request asks for no ordering.
    co_return files.first();
}

QCoro::Task<std::optional<DriveFile>> GoogleDriveService::_findBackupFile(GoogleDriveClient *drive)
{
    std::function<QCoro::Task<std::optional<DriveFile>>()> find = [this, drive] { return findOnce(drive); };
    std::optional<DriveFile> file = co_await _retryOnNetworkError(std::move(find));
    co_return file;
}

QCoro::Task<std::optional<QString>> GoogleDriveService::downloadOnce()
{
    const std::unique_ptr<GoogleDriveClient> drive = co_await _driveApi();
    if (!drive)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    const std::optional<DriveFile> file = co_await _findBackupFile(drive.get());
    // An entry with an empty id counts as no file, so the upload creates one rather than
    // addressing an empty id.
    if (!file || file->id.isEmpty()) {
        DebugLog::write(QStringLiteral("Google Drive: no existing backup found"));
        co_return std::nullopt;
    }
    DebugLog::write(QStringLiteral("Google Drive: downloading backup ") + file->id);
    const QByteArray bytes = co_await drive->getMedia(file->id);
    // Bytes that StrictText rejects become an error instead of a partial text.
    const std::optional<QString> text = StrictText::fromUtf8(bytes);
    if (!text)
        throw CloudStoreException("Google Drive backup is not valid UTF-8 text");
    co_return text;
}

QCoro::Task<void> GoogleDriveService::uploadOnce(QByteArray content)
{
    const std::unique_ptr<GoogleDriveClient> drive = co_await _driveApi();
    if (!drive)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    const std::optional<DriveFile> file = co_await _findBackupFile(drive.get());
    if (!file || file->id.isEmpty()) {
        DebugLog::write(QStringLiteral("Google Drive: creating new backup"));
        const QStringList parents = {QStringLiteral("appDataFolder")};
        // Only a create uses the name and parent; the update below passes them empty.
        co_await drive->upload(std::nullopt, QLatin1String(kFileName), parents, content);
        co_return;
    }
    DebugLog::write(QStringLiteral("Google Drive: updating existing backup ") + file->id);
    co_await drive->upload(file->id, QString(), QStringList(), content);
}

QCoro::Task<std::optional<QString>> GoogleDriveService::downloadBackup()
{
    const TransferProgress::Scope end(m_progress);
    std::function<QCoro::Task<std::optional<QString>>()> download = [this] { return downloadOnce(); };
    std::optional<QString> text = co_await _retryOnNetworkError(std::move(download));
    co_return text;
}

QCoro::Task<void> GoogleDriveService::uploadBackup(QString envelope)
{
    // The text is encoded once, before any retry, so every attempt sends the same bytes, and text
    // that cannot be encoded fails without touching the network.
    const std::optional<QByteArray> content = StrictText::toUtf8(envelope);
    if (!content)
        throw CloudStoreException("The backup text cannot be encoded as UTF-8");
    const TransferProgress::Scope end(m_progress);
    // The lambda holds its own copy of the bytes. Each retry repeats the whole find-then-upload,
    // so a retry lists again and may switch from create to update.
    std::function<QCoro::Task<void>()> upload = [this, bytes = *content] { return uploadOnce(bytes); };
    co_await _retryOnNetworkError(std::move(upload));
}
