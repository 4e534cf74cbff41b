/*
 * Builds the settings card for one cloud store from a View. Every card gets a header with the
 * store's mark, title and description. The card state then picks the body: account row, sign-out
 * and restore/backup buttons when connected; a note when blocked or not configured; a sign-in
 * button when signed out or asked to sign in again. The card keeps no state of its own, and its
 * buttons only emit connectRequested, signOutRequested, restoreRequested or backupRequested. The
 * one live part is the transfer line, which follows a TransferProgress through its changed signal.
 * Colours are read from AppTheme::current() once, at construction.
 */
#include "features/settings/CloudCard.h"

#include "l10n/AppLocalizations.h"
#include "services/cloud/TransferProgress.h"
#include "ui/AppTheme.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/ParagraphDirection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <memory>

namespace {

// The icon is a Material icon name that buildHeader turns into a pixmap; the colour fills the mark
// behind it.
struct StoreLook {
    const char *icon;
    QColor color;
};

StoreLook lookOf(CloudProvider provider)
{
    // iCloud breaks out to the shared return after the switch, which also covers any value outside
    // the named enumerators, so every path returns. titleOf, descriptionOf and connectLabelOf
    // follow the same pattern.
    switch (provider) {
    case CloudProvider::googleDrive:
        return {"add_to_drive", QColor(0xFF4CAF50u)};
    case CloudProvider::oneDrive:
        return {"cloud", QColor(0xFF2196F3u)};
    case CloudProvider::iCloud:
        break;
    }
    return {"cloud_queue", QColor(0xFF03A9F4u)};
}

QString titleOf(const AppLocalizations &l, CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::googleDrive:
        return l.googleDriveSyncTitle();
    case CloudProvider::oneDrive:
        return l.oneDriveSyncTitle();
    case CloudProvider::iCloud:
        break;
    }
    return l.iCloudSyncTitle();
}

QString descriptionOf(const AppLocalizations &l, CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::googleDrive:
        return l.googleDriveSyncDescription();
    case CloudProvider::oneDrive:
        return l.oneDriveSyncDescription();
    case CloudProvider::iCloud:
        break;
    }
    return l.iCloudSyncDescription();
}

QString connectLabelOf(const AppLocalizations &l, CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::googleDrive:
        return l.signInWithGoogle();
    case CloudProvider::oneDrive:
        return l.signInWithOneDrive();
    case CloudProvider::iCloud:
        break;
    }
    return l.signInWithICloud();
}

QFrame *divider()
{
    // Created without a parent; the layout's addWidget reparents it to the card.
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(AppTheme::css(AppTheme::current().divider)));
    return line;
}

QLabel *smallText(const QString &text, QWidget *parent)
{
    // The text passes through ParagraphDirection::forLayout with the parent's layout direction, so
    // parent must not be null; every call here passes the card.
    auto *label = new QLabel(ParagraphDirection::forLayout(text, parent->layoutDirection()), parent);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("font-size:12px;color:%1;").arg(AppTheme::css(AppTheme::current().textSecondary)));
    return label;
}

KitButton *button(KitButton::Kind kind, const QString &icon, const QString &text, QWidget *parent)
{
    auto *result = new KitButton(kind, parent);
    result->setIconName(icon);
    result->setText(text);
    result->setAccessibleName(text);
    // 44 px is the floor for every button here; sign-in raises it to 48, and the restore/backup
    // pair to 56.
    result->setMinimumHeight(44);
    return result;
}

} // namespace

CloudCard::CloudCard(const AppLocalizations &l, const View &view, QWidget *parent) : QFrame(parent)
{
    using State = CloudConnections::CardState;
    // The object name scopes the style sheet through the #CloudCard selector, so the background,
    // border and 20 px radius apply to the frame itself and are not inherited by every child
    // widget.
    setObjectName(QStringLiteral("CloudCard"));
    const AppTheme::Colors &colors = AppTheme::current();
    setStyleSheet(QStringLiteral("#CloudCard{background:%1;border:1px solid %2;border-radius:20px;}")
                      .arg(AppTheme::css(colors.card), AppTheme::css(colors.cardBorder)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // The header comes first for every state; the switch below adds that state's body under it.
    layout->addLayout(buildHeader(l, view));

    switch (view.state) {
    case State::connected:
        addConnectedRows(layout, l, view);
        // The transfer line is added only when progress is available and a backup or restore is
        // running; a card built at any other time has none.
        if (view.progress && (view.backingUp || view.restoring))
            addTransferLine(view.language, *view.progress);
        break;
    case State::blocked:
        layout->addWidget(divider());
        layout->addWidget(smallText(l.cloudProviderAlreadyConnected(view.activeStoreName), this));
        break;
    case State::notConfigured:
        layout->addWidget(divider());
        layout->addWidget(smallText(l.cloudStoreNotConfigured(CloudProviders::displayName(view.provider)), this));
        break;
    case State::signInAgain:
        layout->addWidget(divider());
        layout->addWidget(smallText(l.cloudSignInAgain(CloudProviders::displayName(view.provider)), this));
        // signInAgain shows its note, then falls through to the same sign-in button that signedOut
        // gets.
        [[fallthrough]];
    case State::signedOut: {
        auto *signIn = button(KitButton::Kind::filled, QStringLiteral("login"),
                              view.storeBusy ? l.syncInProgress() : connectLabelOf(l, view.provider), this);
        signIn->setMinimumHeight(48);
        // While the store is busy, the button shows syncInProgress, looks busy and can't be
        // clicked, so a second sign-in cannot start from it.
        signIn->setBusy(view.storeBusy);
        signIn->setEnabled(!view.storeBusy);
        connect(signIn, &QPushButton::clicked, this, &CloudCard::connectRequested);
        layout->addWidget(signIn);
        break;
    }
    }
}

QString CloudCard::transferText(const AppLocalizations &l, const TransferProgress &progress)
{
    // idle yields an empty string, which addTransferLine uses to hide the text; waiting passes the
    // wait through int().
    switch (progress.phase()) {
    case TransferProgress::Phase::idle:
        break;
    case TransferProgress::Phase::uploading:
        return l.cloudTransferUploading(progress.percent());
    case TransferProgress::Phase::downloading:
        return l.cloudTransferDownloading(progress.percent());
    case TransferProgress::Phase::waiting:
        return l.cloudTransferWaiting(int(progress.waitSeconds()));
    }
    return QString();
}

void CloudCard::addTransferLine(const QString &language, TransferProgress &progress)
{
    // The 4 px bar has range 0 to 100, so percent() goes into it directly.
    auto *bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("CloudTransferBar"));
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    auto *text = smallText(QString(), this);
    text->setObjectName(QStringLiteral("CloudTransferText"));
    layout()->addWidget(bar);
    layout()->addWidget(text);
    // The card lives no longer than its screen's rebuild; the progress outlives it.
    const auto update = [bar, text, &progress,
                         labels = std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(language))] {
        const QString line = transferText(*labels, progress);
        const bool moving = progress.phase() == TransferProgress::Phase::uploading ||
                            progress.phase() == TransferProgress::Phase::downloading;
        // The bar shows only while bytes move. For example, uploading at 40 shows the bar at 40
        // and cloudTransferUploading(40), while waiting shows the text alone.
        bar->setVisible(moving);
        bar->setValue(progress.percent());
        text->setVisible(!line.isEmpty());
        text->setText(line);
    };
    // Runs once right away, so the card starts with the current phase rather than an empty bar and
    // text.
    update();
    // The card is the connection's context object, so Qt drops the connection when the card is
    // destroyed and the lambda never touches deleted labels.
    connect(&progress, &TransferProgress::changed, this, update);
}

QHBoxLayout *CloudCard::buildHeader(const AppLocalizations &l, const View &view)
{
    using State = CloudConnections::CardState;
    const StoreLook look = lookOf(view.provider);
    // Blocked and not-configured cards get a grey mark instead of the store colour.
    const bool flat = view.state == State::blocked || view.state == State::notConfigured;
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *mark = new QLabel(this);
    mark->setFixedSize(40, 40);
    mark->setAlignment(Qt::AlignCenter);
    // The pixmap is rendered at the widget's device pixel ratio so the 22 px icon stays sharp on
    // high-density screens.
    mark->setPixmap(MaterialIcon::pixmap(QString::fromLatin1(look.icon), 22, Qt::white, devicePixelRatioF()));
    mark->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;")
                            .arg(AppTheme::css(flat ? QColor(0xFF9E9E9Eu) : look.color)));
    header->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(ParagraphDirection::forLayout(titleOf(l, view.provider), layoutDirection()), this);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    texts->addWidget(title);
    texts->addWidget(smallText(descriptionOf(l, view.provider), this));
    // Stretch 1 lets the texts take all the width left beside the 40 px mark.
    header->addLayout(texts, 1);
    return header;
}

void CloudCard::addConnectedRows(QVBoxLayout *layout, const AppLocalizations &l, const View &view)
{
    const AppTheme::Colors &colors = AppTheme::current();
    layout->addWidget(divider());
    auto *accountRow = new QHBoxLayout;
    auto *accountIcon = new QLabel(this);
    accountIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("account_circle"), 18, colors.textSecondary, devicePixelRatioF()));
    accountRow->addWidget(accountIcon);
    auto *accountText = smallText(l.connectedAs(view.account), this);
    accountText->setObjectName(QStringLiteral("CloudAccount"));
    accountRow->addWidget(accountText, 1);
    layout->addLayout(accountRow);
    auto *signOut = button(KitButton::Kind::outlined, QStringLiteral("logout"), l.signOut(), this);
    // Sign-out, restore and backup are all disabled while anything is busy, not only the action
    // that is running.
    signOut->setEnabled(!view.anyBusy);
    connect(signOut, &QPushButton::clicked, this, &CloudCard::signOutRequested);
    layout->addWidget(signOut);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto *restore = button(KitButton::Kind::outlined, QStringLiteral("cloud_download"),
                           view.restoring ? l.restoreInProgress() : l.restoreFromCloud(), this);
    // A running restore shows restoreInProgress and a busy look on its own button; backup does the
    // same below.
    restore->setBusy(view.restoring);
    restore->setEnabled(!view.anyBusy);
    connect(restore, &QPushButton::clicked, this, &CloudCard::restoreRequested);
    auto *backup = button(KitButton::Kind::filled, QStringLiteral("cloud_upload"),
                          view.backingUp ? l.backupInProgress() : l.backupToCloud(), this);
    backup->setBusy(view.backingUp);
    backup->setEnabled(!view.anyBusy);
    connect(backup, &QPushButton::clicked, this, &CloudCard::backupRequested);
    // Room for labels that wrap onto two lines (Arabic, German); the pair stands equally
    // tall, as tall as the one whose label needs more.
    for (KitButton *pair : {restore, backup}) {
        // A 56 px minimum and a Preferred vertical policy let a two-line label make its button
        // taller; the stretch of 1 given to each below splits the width evenly.
        pair->setMinimumHeight(56);
        QSizePolicy policy = pair->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Preferred);
        pair->setSizePolicy(policy);
    }
    actions->addWidget(restore, 1);
    actions->addWidget(backup, 1);
    layout->addLayout(actions);
}
