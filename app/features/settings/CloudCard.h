#pragma once

#include "features/settings/CloudConnections.h"

#include <QFrame>

class AppLocalizations;
class QLabel;
class QProgressBar;
class TransferProgress;
class QHBoxLayout;
class QVBoxLayout;

// The card of one cloud store: its mark, title and description, then by state the sign-in
// button, the line naming the store already in use, a note that this build cannot reach it, or
// the account with sign-out, restore and back-up buttons.
class CloudCard : public QFrame {
    Q_OBJECT
public:
    struct View {
        CloudProvider provider = CloudProvider::googleDrive;
        CloudConnections::CardState state = CloudConnections::CardState::signedOut;
        QString account;
        QString activeStoreName; // the blocking store, in the blocked state
        bool storeBusy = false;
        bool anyBusy = false; // a sign-in, sign-out, backup or restore of any store runs
        bool backingUp = false;
        bool restoring = false;
        // The store's transfer, shown under the buttons while a backup or restore runs.
        TransferProgress *progress = nullptr;
        // The language tag the screen shows, for the transfer line's later updates.
        QString language;
    };

    CloudCard(const AppLocalizations &l, const View &view, QWidget *parent = nullptr);

    // What the transfer line says: bytes moved, or the wait the service asked for; empty while
    // nothing moves.
    static QString transferText(const AppLocalizations &l, const TransferProgress &progress);

signals:
    void connectRequested();
    void signOutRequested();
    void backupRequested();
    void restoreRequested();

private:
    void addTransferLine(const QString &language, TransferProgress &progress);
    // The store's mark beside its title and description.
    QHBoxLayout *buildHeader(const AppLocalizations &l, const View &view);
    // The account line, sign-out, then restore and back-up side by side.
    void addConnectedRows(QVBoxLayout *layout, const AppLocalizations &l, const View &view);
};
