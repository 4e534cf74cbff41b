#pragma once

#include "services/cloud/GoogleDriveClient.h"
#include "services/cloud/TransferProgress.h"
#include "services/sync/CloudStorageProvider.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AccountNotifier;
class CloudAuthService;

// The sync envelope "drennvale_sync.enc" in the Drive application-data folder. Sign-in is the
// sign-in service's; this class forwards to it. Every Drive operation is tried up to three
// times on a network failure, after waits of one and two retry units (750 ms).
class GoogleDriveService : public CloudStorageProvider {
public:
    static constexpr auto kFileName = "drennvale_sync.enc";
    static constexpr int kMaxAttempts = 3;
    static constexpr int kRetryUnitMs = 750;
    // A listing of more pages than this is refused: one file name in one folder never needs them.
    static constexpr int kMaxListingPages = 1000;

    GoogleDriveService(CloudAuthService &auth, QString apisBase, int retryUnitMs = kRetryUnitMs,
                       DriveUploadTuning uploads = {});

    bool isConfigured() const;
    bool isSignedIn() const override;
    QCoro::Task<void> ensureAuthorized() override;
    QCoro::Task<void> initialize();
    QCoro::Task<void> connect();
    QCoro::Task<void> silentConnect();
    QCoro::Task<void> disconnect();
    QCoro::Task<bool> hasSilentAuthorization();
    AccountNotifier &currentUserNotifier();
    // The running upload's or download's progress.
    TransferProgress &transferProgress() { return m_progress; }

    QCoro::Task<std::optional<QString>> downloadBackup() override;
    QCoro::Task<void> uploadBackup(QString envelope) override;

    // Transient: a network failure of the HTTP layer, or a text naming one.
    static bool isTransient(const std::exception &error);

private:
    QCoro::Task<std::unique_ptr<GoogleDriveClient>> _driveApi();
    QCoro::Task<std::optional<DriveFile>> _findBackupFile(GoogleDriveClient *drive);
    QCoro::Task<std::optional<DriveFile>> findOnce(GoogleDriveClient *drive);
    QCoro::Task<std::optional<QString>> downloadOnce();
    QCoro::Task<void> uploadOnce(QByteArray content);
    // Runs the operation until it gives a result, trying again after a transient failure, at
    // most kMaxAttempts times.
    template <typename T> QCoro::Task<T> _retryOnNetworkError(std::function<QCoro::Task<T>()> operation);
    // The wait before the next attempt (attempt x retry unit) after a transient failure, or -1
    // when the failure is to be raised.
    int retryWaitMs(const std::exception_ptr &failure, int attempt) const;

    CloudAuthService &m_auth;
    QString m_apisBase;
    int m_retryUnitMs;
    DriveUploadTuning m_uploads;
    TransferProgress m_progress;
};
