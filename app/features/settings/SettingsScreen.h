#pragma once

#include "features/settings/SettingsScreenModel.h"

#include <QWidget>
#include <optional>

class AppLocalizations;
class AppProviders;
class CloudConnections;
class LocalBridgeService;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsRow;

// The settings tab: general (language, theme), security (lock now, auto-lock, biometric
// unlock), backup files, the browser-bridge card and about. Its state and actions live in
// SettingsScreenModel; the widgets are rebuilt from it whenever something they show changes.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // Every window left empty in `windows` is the desktop's own (see desktopWindows).
    SettingsScreen(AppProviders &providers, SettingsScreenModel::BiometricUnlock biometric,
                   SettingsScreenModel::Windows windows = {}, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    SettingsScreenModel &model() const { return *m_model; }
    // The row whose title is given, or null.
    SettingsRow *row(const QString &title) const;
    void showAutoLockDialog();

    // The real windows: the password prompt page, the file dialog, the desktop's settings.
    static SettingsScreenModel::Windows desktopWindows(QWidget *screen);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildContent();
    // The rows of a section, in the order they take the focus: language and theme; lock now,
    // auto-lock and biometric unlock; export and import; the bridge's switch and PIN; the version.
    QList<QWidget *> generalRows(const AppLocalizations &l);
    QList<QWidget *> securityRows(const AppLocalizations &l);
    QList<QWidget *> backupRows(const AppLocalizations &l);
    QList<QWidget *> bridgeRows(LocalBridgeService &bridge, const AppLocalizations &l);
    SettingsRow *bridgePinRow(LocalBridgeService &bridge, const AppLocalizations &l);
    QList<QWidget *> aboutRows(const AppLocalizations &l);
    // The cloud stores' header, one card per store and the note below them.
    void addCloudSection(QVBoxLayout *layout, QWidget *column, CloudConnections *cloud, const AppLocalizations &l);
    void showNotice(const SettingsScreenModel::Notice &notice);
    // The focus on a control of the rows other than a row itself when they are rebuilt (false
    // when it is not on the rows): on a cloud card, the card and the control's place among its
    // focus stops, taken up again on the rebuilt card.
    bool rememberCardFocus();
    void restoreCardFocus();

    AppProviders &m_providers;
    SettingsScreenModel *m_model;
    QScrollArea *m_scroll;
    QLabel *m_title; // in the title bar above the scrolling list
    bool m_rebuildQueued = false;
    struct CardFocus {
        int card = -1;
        int control = -1;
    };
    std::optional<CardFocus> m_cardFocus;
};
