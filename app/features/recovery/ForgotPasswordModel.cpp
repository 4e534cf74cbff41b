/*
 * Checks the form fields and runs either the local reset or the cloud restore, reporting through
 * m_error, m_detail and the changed signal the screen listens to. Both async actions ignore calls
 * while m_loading is set. Each holds a shared pointer to the model across its wait, so the model
 * outlives a closed screen. After a cloud restore, the data key is either kept by unlocking auth
 * or dropped by locking the vault, depending on whether the restore succeeded and whether the
 * screen is still open with the vault still locked.
 */
#include "features/recovery/ForgotPasswordModel.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/sql/StorageFailure.h"
#include "services/cloud/CloudStoreErrors.h"
#include "state/AuthNotifier.h"
#include "state/VaultAccess.h"

ForgotPasswordModel::ForgotPasswordModel(Dependencies dependencies) : m_deps(std::move(dependencies))
{
}

void ForgotPasswordModel::toggleObscure()
{
    m_obscure = !m_obscure;
    emit changed();
}

void ForgotPasswordModel::setError(Error error, QString detail)
{
    m_error = error;
    m_detail = std::move(detail);
    emit changed();
}

QString ForgotPasswordModel::shownErrorText(const QString &text)
{
    return withoutExceptionPrefix(text);
}

bool ForgotPasswordModel::checkFields(const QString &recoveryKey, const QString &newPassword,
                                      const QString &confirmation)
{
    // Blank after trimming counts as empty: a key of only spaces gives fillInAllFields. The
    // confirmation is only compared, never checked for being empty on its own.
    if (recoveryKey.trimmed().isEmpty() || newPassword.trimmed().isEmpty()) {
        setError(Error::fillInAllFields);
        return false;
    }
    if (newPassword.trimmed() != confirmation.trimmed()) {
        setError(Error::newPasswordsDoNotMatch);
        return false;
    }
    return true;
}

QCoro::Task<bool> ForgotPasswordModel::submit(QString recoveryKey, QString newPassword, QString confirmation)
{
    // A call during loading returns false without touching the error.
    if (m_loading || !checkFields(recoveryKey, newPassword, confirmation))
        co_return false;
    const auto keep = shared_from_this();
    m_loading = true;
    emit changed();
    bool reset = false;
    try {
        // A thrown error is logged and treated like a false result, so both show
        // invalidRecoveryKey.
        reset = co_await m_deps.auth.resetMasterPasswordWithRecoveryKey(recoveryKey.trimmed(), newPassword.trimmed());
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("Reset with recovery key error: ") + QString::fromUtf8(error.what()));
    }
    m_loading = false;
    if (reset) {
        setError(Error::none);
        co_return true;
    }
    setError(Error::invalidRecoveryKey);
    co_return false;
}

void ForgotPasswordModel::dropLoadedKey()
{
    // Locks only when a key is loaded, so a failure before any key was adopted leaves the vault as
    // it is.
    if (m_deps.hasDataKey())
        m_deps.vault.lock();
}

QCoro::Task<std::optional<int>> ForgotPasswordModel::executeRestore(CloudProvider provider, QString recoveryKey,
                                                                    QString newPassword)
{
    if (m_loading)
        co_return std::nullopt;
    const auto keep = shared_from_this();
    const QString key = recoveryKey.trimmed();
    const QString password = newPassword.trimmed();
    m_loading = true;
    // Clears any earlier error and emits changed with loading set, before the first wait.
    setError(Error::none);
    if (!m_deps.isConfigured(provider)) {
        m_loading = false;
        setError(Error::notConfigured, CloudProviders::displayName(provider));
        co_return std::nullopt;
    }
    std::optional<int> count;
    QString failure;
    bool notConfigured = false;
    bool writeFailed = false;
    try {
        count = co_await m_deps.restore(provider, password, key);
    } catch (const CloudNotConfiguredError &) {
        notConfigured = true;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        writeFailed = StorageFailure::isWriteFailure(error);
    }
    m_loading = false;
    if (!count) {
        // A restore that adopted the backup's keys and then failed leaves that key loaded;
        // the screen stays locked, so the key goes.
        dropLoadedKey();
        // After abandon no error is set; the key is already dropped.
        if (m_abandoned)
            co_return std::nullopt;
        if (notConfigured)
            setError(Error::notConfigured, CloudProviders::displayName(provider));
        else if (writeFailed)
            setError(Error::storageWriteFailed);
        else
            setError(Error::restoreFailed, shownErrorText(failure));
        DebugLog::write(QStringLiteral("Restore error: ") + failure);
        co_return std::nullopt;
    }
    // The user left the screen meanwhile: the vault stays locked, and the new password opens it.
    if (m_abandoned || m_deps.auth.state() != AuthState::locked) {
        dropLoadedKey();
        co_return std::nullopt;
    }
    // m_loading was cleared without a signal on this path, so the screen is told here.
    emit changed();
    // A lock during the restore wiped the key it had loaded: the restore still happened, but
    // unlocking now would show a vault without its key; the new password opens it.
    if (!m_deps.hasDataKey()) {
        DebugLog::write(QStringLiteral("Restore finished after the vault was locked; it stays locked"));
        co_return count;
    }
    m_deps.auth.setUnlocked();
    co_return count;
}
