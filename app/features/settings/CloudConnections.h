#pragma once

#include "core/CloudProvider.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <array>
#include <optional>

class AppLocalizations;
class AppProviders;
class CloudStorageProvider;
class TransferProgress;
struct CloudStores;

// The three cloud stores as the settings screen shows them: the account of each, which one is
// active, and the sign-in and sign-out actions. The active store follows the account
// notifications: a store becomes active when it reports an account.
class CloudConnections : public QObject {
    Q_OBJECT
public:
    // signInAgain: signed out because the service asked for the sign-in to be repeated.
    enum class CardState { notConfigured, signedOut, signInAgain, blocked, connected };

    static constexpr std::array<CloudProvider, 3> kOrder{CloudProvider::googleDrive, CloudProvider::oneDrive,
                                                         CloudProvider::iCloud};

    CloudConnections(AppProviders &providers, CloudStores &stores, QObject *parent = nullptr);

    // Restores each store's session; each runs on its own.
    void start();

    CardState state(CloudProvider provider) const;
    std::optional<QString> account(CloudProvider provider) const;
    bool isBusy(CloudProvider provider) const { return m_busy[index(provider)]; }
    bool anyBusy() const;
    CloudStorageProvider &store(CloudProvider provider) const;
    // The store's running transfer; nothing for a store without one.
    TransferProgress *progress(CloudProvider provider) const;

    // The store's failure text ("Google Drive error", ...).
    static QString failureText(const AppLocalizations &l, CloudProvider provider);

    QCoro::Task<void> connectStore(CloudProvider provider);
    QCoro::Task<void> disconnectStore(CloudProvider provider);
    // Signs in when needed; false when the store stays signed out.
    QCoro::Task<bool> ensureConnected(CloudProvider provider);

signals:
    void changed();
    void notice(const QString &text);

private:
    static int index(CloudProvider provider) { return int(provider); }
    void accountChanged(CloudProvider provider);
    bool blockedByOther(CloudProvider provider);
    QCoro::Task<void> startGoogleDrive();
    QCoro::Task<void> startOneDrive();
    QCoro::Task<void> startICloud();
    QCoro::Task<bool> ensureGoogleDrive();
    QCoro::Task<bool> ensureOneDrive();

    AppProviders &m_providers;
    CloudStores &m_stores;
    std::array<bool, 3> m_busy{};
};
