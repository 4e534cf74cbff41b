#pragma once

#include "core/CloudProvider.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class AuthNotifier;
class VaultAccess;

// The state and actions of the forgot-password screen: a new master password with the
// recovery key on this computer, or a restore of a cloud backup with it. Kept alive by a
// running restore, so that a restore the user walked away from still ends soundly: it never
// leaves the data key loaded behind the locked screen.
class ForgotPasswordModel : public QObject, public std::enable_shared_from_this<ForgotPasswordModel> {
    Q_OBJECT
public:
    enum class Error {
        none,
        fillInAllFields,
        newPasswordsDoNotMatch,
        invalidRecoveryKey,
        restoreFailed,
        notConfigured,
        storageWriteFailed // the backup was fine; this computer's vault file could not be written
    };

    // Makes the store usable without asking the user, then restores with the recovery key;
    // the number of items restored. Leaves the restored data key loaded.
    using CloudRestore =
        std::function<QCoro::Task<int>(CloudProvider provider, QString newPassword, QString recoveryKey)>;

    struct Dependencies {
        AuthNotifier &auth;
        VaultAccess &vault;
        CloudRestore restore;
        std::function<bool(CloudProvider)> isConfigured;
        std::function<bool()> hasDataKey;
    };

    explicit ForgotPasswordModel(Dependencies dependencies);

    bool obscure() const { return m_obscure; }
    bool isLoading() const { return m_loading; }
    Error error() const { return m_error; }
    // The restore's error text (a leading "Exception: " removed), or the store's name for
    // notConfigured.
    const QString &errorDetail() const { return m_detail; }

    void toggleObscure();
    // The shared field checks on the trimmed texts; false sets the error.
    bool checkFields(const QString &recoveryKey, const QString &newPassword, const QString &confirmation);
    // The local reset; true when the page should close (the vault is unlocked).
    QCoro::Task<bool> submit(QString recoveryKey, QString newPassword, QString confirmation);
    // The cloud restore; the count when the restore went through (the vault is then unlocked,
    // unless a lock wiped the key meanwhile), else nothing (the error says why, or the screen
    // was left).
    QCoro::Task<std::optional<int>> executeRestore(CloudProvider provider, QString recoveryKey, QString newPassword);
    // The screen is gone: a restore still running ends by dropping the key.
    void abandon() { m_abandoned = true; }

    // The leading "Exception: " removed; "SocketException: " and the like stay whole.
    static QString shownErrorText(const QString &text);

signals:
    void changed();

private:
    void setError(Error error, QString detail = {});
    void dropLoadedKey();

    Dependencies m_deps;
    bool m_obscure = true;
    bool m_loading = false;
    bool m_abandoned = false;
    Error m_error = Error::none;
    QString m_detail;
};
