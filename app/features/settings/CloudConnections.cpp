/*
 * Keeps the settings screen's view of the three cloud stores in step with their sessions, and runs
 * sign-in and sign-out. The account notifications of each store and the active-store notifier both
 * end in the changed signal. A store that reports an account is selected as the active one, which
 * turns the other cards to blocked. Connect and disconnect hold the store's busy slot for their
 * whole run and report results through notice. They check a QPointer after each suspension,
 * because the object can be deleted while a coroutine waits.
 */
#include "features/settings/CloudConnections.h"

#include "core/DebugLog.h"
#include "features/settings/BusyFlag.h"
#include "features/settings/CloudErrorClassifier.h"
#include "l10n/AppLocalizations.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/CloudStores.h"
#include "state/AppProviders.h"

#include <QPointer>

namespace {

// True only when the failure is a CloudStoreException whose message equals kGoogleNoCode; any
// other exception type gives false. ensureGoogleDrive treats a true result as the user leaving the
// visible sign-in, and returns false instead of rethrowing.
bool isSignInCancel(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudStoreException &e) {
        return std::string_view(e.what()) == CloudStoreErrors::kGoogleNoCode;
    } catch (...) {
        return false;
    }
}

} // namespace

CloudConnections::CloudConnections(AppProviders &providers, CloudStores &stores, QObject *parent)
    : QObject(parent), m_providers(providers), m_stores(stores)
{
    // Each store's account change goes to accountChanged with its own provider, which may select
    // that store as active before changed is emitted.
    connect(&m_stores.googleDrive.currentUserNotifier(), &AccountNotifier::changed, this,
            [this] { accountChanged(CloudProvider::googleDrive); });
    connect(&m_stores.oneDrive.currentUserNotifier(), &AccountNotifier::changed, this,
            [this] { accountChanged(CloudProvider::oneDrive); });
    connect(&m_stores.iCloud.currentUserNotifier(), &AccountNotifier::changed, this,
            [this] { accountChanged(CloudProvider::iCloud); });
    // A change of the active store re-renders every card, since state() of each other store
    // depends on it.
    connect(&m_providers.activeCloudProvider(), &ActiveCloudProviderNotifier::stateChanged, this,
            &CloudConnections::changed);
}

// The three tasks are discarded rather than awaited, so a slow or failing store does not hold back
// the others; each task reports its own outcome through accountChanged.
void CloudConnections::start()
{
    (void)startGoogleDrive();
    (void)startOneDrive();
    (void)startICloud();
}

QCoro::Task<void> CloudConnections::startGoogleDrive()
{
    // Taken before the first co_await: after a suspension the object may be gone, and the pointer
    // then reads null.
    QPointer<CloudConnections> self(this);
    // An unconfigured Drive returns without calling accountChanged, so its card keeps the state it
    // already had.
    if (!m_stores.googleDrive.isConfigured())
        co_return;
    try {
        co_await m_stores.googleDrive.initialize();
        // Silent sign-in is tried only when Drive is the remembered active store and initialize
        // did not already sign it in; a failure here is logged and does not stop the account
        // update below.
        if (self && m_providers.activeCloudProvider().state() == CloudProvider::googleDrive &&
            !m_stores.googleDrive.isSignedIn()) {
            try {
                co_await m_stores.googleDrive.silentConnect();
            } catch (...) {
                DebugLog::write(QStringLiteral("Silent Drive connect error on startup: ") +
                                CloudErrorClassifier::describe(std::current_exception()));
            }
        }
    } catch (...) {
        DebugLog::write(QStringLiteral("Drive start-up error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
    }
    // Runs after success or failure alike, so the card is refreshed either way.
    if (self)
        accountChanged(CloudProvider::googleDrive);
}

QCoro::Task<void> CloudConnections::startOneDrive()
{
    QPointer<CloudConnections> self(this);
    if (!m_stores.oneDrive.isConfigured())
        co_return;
    try {
        co_await m_stores.oneDrive.restoreSession();
    } catch (...) {
        DebugLog::write(QStringLiteral("OneDrive start-up error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
    }
    if (self)
        accountChanged(CloudProvider::oneDrive);
}

QCoro::Task<void> CloudConnections::startICloud()
{
    QPointer<CloudConnections> self(this);
    // Unlike the other two stores, iCloud is restored without a configured check first.
    try {
        co_await m_stores.iCloud.restoreSession();
    } catch (...) {
        DebugLog::write(QStringLiteral("iCloud start-up error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
    }
    if (self)
        accountChanged(CloudProvider::iCloud);
}

void CloudConnections::accountChanged(CloudProvider provider)
{
    // A store that reports an account becomes the active one.
    if (account(provider))
        m_providers.activeCloudProvider().select(provider);
    // Emitted even when no account is reported, such as after a sign-out, so the cards re-read
    // state().
    emit changed();
}

std::optional<QString> CloudConnections::account(CloudProvider provider) const
{
    switch (provider) {
    case CloudProvider::googleDrive:
        return m_stores.googleDrive.currentUserNotifier().value();
    case CloudProvider::oneDrive:
        return m_stores.oneDrive.currentUserNotifier().value();
    case CloudProvider::iCloud:
        // iCloud falls out of the switch to the return below, so every path returns a value.
        break;
    }
    return m_stores.iCloud.currentUserNotifier().value();
}

// The checks are ordered: an account wins over everything, then another active store, then
// configuration, then the sign-in-again flag. Example: with Drive active and OneDrive unconfigured
// and without an account, OneDrive shows blocked rather than notConfigured.
CloudConnections::CardState CloudConnections::state(CloudProvider provider) const
{
    if (account(provider))
        return CardState::connected;
    const std::optional<CloudProvider> active = m_providers.activeCloudProvider().state();
    if (active && *active != provider)
        return CardState::blocked;
    if (!m_stores.isConfigured(provider))
        return CardState::notConfigured;
    return m_stores.signInRequired(provider) ? CardState::signInAgain : CardState::signedOut;
}

TransferProgress *CloudConnections::progress(CloudProvider provider) const
{
    return m_stores.progress(provider);
}

bool CloudConnections::anyBusy() const
{
    // True when any of the three busy slots is set.
    return m_busy[0] || m_busy[1] || m_busy[2];
}

CloudStorageProvider &CloudConnections::store(CloudProvider provider) const
{
    return m_stores.store(provider);
}

QString CloudConnections::failureText(const AppLocalizations &l, CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::googleDrive:
        return l.syncFailed();
    case CloudProvider::oneDrive:
        return l.oneDriveSyncFailed();
    case CloudProvider::iCloud:
        break;
    }
    return l.iCloudSyncFailed();
}

// Returns true and shows a notice naming the active store when some other store is active; with no
// active store, or with this one active, the action may go on.
bool CloudConnections::blockedByOther(CloudProvider provider)
{
    const std::optional<CloudProvider> active = m_providers.activeCloudProvider().state();
    if (!active || *active == provider)
        return false;
    const auto l = lookupAppLocalizations(m_providers.locale().state());
    emit notice(l->cloudProviderAlreadyConnected(CloudProviders::displayName(*active)));
    return true;
}

QCoro::Task<void> CloudConnections::connectStore(CloudProvider provider)
{
    // The blocked check comes first, so a blocked store gets its notice even while busy; a busy
    // store that is not blocked returns silently.
    if (blockedByOther(provider) || isBusy(provider))
        co_return;
    QPointer<CloudConnections> self(this);
    // BusyFlag is handed this store's slot, the same one isBusy and anyBusy read.
    BusyFlag busy(self, m_busy[index(provider)]);
    const auto l = lookupAppLocalizations(m_providers.locale().state());
    // The Google consent opens in the browser: the window losing focus must not lock.
    const bool holdLifecycle = provider == CloudProvider::googleDrive;
    if (holdLifecycle)
        m_providers.auth().ignoreLifecycle = true;
    try {
        // Throwing sends the unconfigured case to its own catch below, so it gets the
        // not-configured notice rather than the failure text.
        if (!m_stores.isConfigured(provider))
            throw CloudNotConfiguredError(provider);
        const bool connected = co_await ensureConnected(provider);
        // A false result, such as a cancelled Google sign-in, yields only the store's plain
        // failure text.
        if (self && !connected)
            emit notice(failureText(*l, provider));
        // After Drive signs in, ensureAuthorized runs as well; an exception from it falls into the
        // generic catch.
        if (self && connected && provider == CloudProvider::googleDrive)
            co_await m_stores.googleDrive.ensureAuthorized();
    } catch (const CloudNotConfiguredError &) {
        if (self)
            emit notice(l->cloudStoreNotConfigured(CloudProviders::displayName(provider)));
    } catch (...) {
        const QString text = CloudErrorClassifier::describe(std::current_exception());
        DebugLog::write(QStringLiteral("Connect %1 error: ").arg(CloudProviders::displayName(provider)) + text);
        // Only Drive errors are classified into a localized message with the failure text as
        // prefix; the other stores show the plain failure text.
        if (self)
            emit notice(provider == CloudProvider::googleDrive
                            ? CloudErrorClassifier::format(*l, text, failureText(*l, provider))
                            : failureText(*l, provider));
    }
    // Reached after each handled outcome, since the catches take every exception, so the lifecycle
    // hold set above is released.
    if (holdLifecycle)
        m_providers.auth().ignoreLifecycle = false;
}

QCoro::Task<void> CloudConnections::disconnectStore(CloudProvider provider)
{
    // There is no blocked check here, so a store can sign out while another is active.
    if (isBusy(provider))
        co_return;
    QPointer<CloudConnections> self(this);
    BusyFlag busy(self, m_busy[index(provider)]);
    const auto l = lookupAppLocalizations(m_providers.locale().state());
    try {
        switch (provider) {
        case CloudProvider::googleDrive:
            co_await m_stores.googleDrive.disconnect();
            break;
        case CloudProvider::oneDrive:
            co_await m_stores.oneDrive.disconnect();
            break;
        case CloudProvider::iCloud:
            // The iCloud sign-out is a plain call, not awaited.
            m_stores.iCloud.disconnect();
            break;
        }
        // Clearing the active store unblocks the other cards through the notifier's stateChanged.
        m_providers.activeCloudProvider().select(std::nullopt);
        if (self)
            emit notice(l->ui2CloudDisconnected(CloudProviders::displayName(provider)));
    } catch (...) {
        DebugLog::write(QStringLiteral("Disconnect %1 error: ").arg(CloudProviders::displayName(provider)) +
                        CloudErrorClassifier::describe(std::current_exception()));
        if (self)
            emit notice(failureText(*l, provider));
    }
}

QCoro::Task<bool> CloudConnections::ensureConnected(CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::googleDrive: {
        const bool connected = co_await ensureGoogleDrive();
        co_return connected;
    }
    case CloudProvider::oneDrive: {
        const bool connected = co_await ensureOneDrive();
        co_return connected;
    }
    case CloudProvider::iCloud:
        break;
    }
    // iCloud counts as connected when it is already signed in; otherwise the result of connect is
    // returned.
    if (m_stores.iCloud.isSignedIn())
        co_return true;
    const bool connected = co_await m_stores.iCloud.connect();
    co_return connected;
}

QCoro::Task<bool> CloudConnections::ensureGoogleDrive()
{
    GoogleDriveService &drive = m_stores.googleDrive;
    if (drive.isSignedIn())
        co_return true;
    AuthNotifier &auth = m_providers.auth();
    // The caller's value is saved and put back on every path, so a hold set by connectStore stays
    // in place until connectStore releases it.
    const bool held = auth.ignoreLifecycle;
    auth.ignoreLifecycle = true;
    try {
        // A silent attempt comes first; its failure is only logged, because the visible sign-in
        // below follows.
        co_await drive.silentConnect();
    } catch (...) {
        DebugLog::write(QStringLiteral("Silent connect failed, will try visible connect: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
    }
    if (drive.isSignedIn()) {
        auth.ignoreLifecycle = held;
        co_return true;
    }
    std::exception_ptr failure;
    try {
        co_await drive.connect();
    } catch (...) {
        failure = std::current_exception();
    }
    // Restored before the failure is examined, so the rethrow below leaves the hold as it found
    // it.
    auth.ignoreLifecycle = held;
    if (failure) {
        // A cancelled sign-in is not an error: false makes connectStore show the plain failure
        // text instead of a classified message.
        if (isSignInCancel(failure)) {
            DebugLog::write(QStringLiteral("Visible connect: user canceled"));
            co_return false;
        }
        DebugLog::write(QStringLiteral("Visible connect error: ") + CloudErrorClassifier::describe(failure));
        std::rethrow_exception(failure);
    }
    co_return drive.isSignedIn();
}

QCoro::Task<bool> CloudConnections::ensureOneDrive()
{
    OneDriveService &oneDrive = m_stores.oneDrive;
    // OneDrive counts as signed in only with both an access token and a refresh token.
    if (oneDrive.hasAccessToken() && oneDrive.hasRefreshToken())
        co_return true;
    AuthNotifier &auth = m_providers.auth();
    auth.ignoreLifecycle = true;
    try {
        co_await oneDrive.connect();
    } catch (...) {
        DebugLog::write(QStringLiteral("OneDrive connect error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
        auth.ignoreLifecycle = false;
        co_return false;
    }
    auth.ignoreLifecycle = false;
    co_return oneDrive.hasAccessToken() && oneDrive.hasRefreshToken();
}
