/*
 * Builds the settings page as a fixed title bar over a scroll area. The content widget inside the
 * scroll area is thrown away and built again from SettingsScreenModel whenever the model, the
 * theme, the auto-lock setting, the app theme, the bridge or the language changes. Each section's
 * rows come from a *Rows method and are framed by card(), and each cloud store gets a CloudCard.
 * Row signals call into the model or the providers, which report back by signal, so no row is
 * edited in place. rebuild merges requests into one queued rebuild and carries the scroll position
 * and keyboard focus across it. desktopWindows supplies the default dialogs that the model awaits.
 */
#include "features/settings/SettingsScreen.h"

#include "features/settings/CloudBackupFlow.h"
#include "features/settings/CloudCard.h"
#include "features/settings/CloudConnections.h"
#include "features/settings/SettingsRow.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LanguageMenu.h"
#include "platform/DesktopSettingsLauncher.h"
#include "services/bridge/LocalBridgeService.h"
#include "state/AppProviders.h"
#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/BusyIndicator.h"
#include "ui/CallbackResult.h"
#include "ui/DialogResult.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/OverlayHost.h"
#include "ui/PageComboBox.h"
#include "ui/PasswordInputPage.h"
#include "ui/SnackBarHost.h"
#include "ui/ToggleSwitch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#ifndef DRENNVALE_VERSION
// aboutRows shows this text as the version when the build defines no other value.
#define DRENNVALE_VERSION "0.0.0"
#endif

namespace {

// Mark colours handed to SettingsRow. kBlue serves both the language and bridge rows, and kGrey
// serves both the PIN and version rows.
const QColor kBlue{0xFF2196F3u}, kIndigo{0xFF3F51B5u}, kRed{0xFFF44336u}, kOrange{0xFFFF9800u}, kGreen{0xFF4CAF50u},
    kPurple{0xFF9C27B0u}, kTeal{0xFF009688u}, kGrey{0xFF607D8Bu};

// Pushes the password page onto the screen and resolves to whatever the page hands its callback.
// The strings are taken by value, so the coroutine frame owns copies that outlive the caller's
// arguments.
QCoro::Task<std::optional<QString>> askPasswordOn(QPointer<QWidget> screen, QString title, QString message,
                                                  bool requireConfirmation)
{
    // The QPointer turns null once the screen widget is destroyed, so no page is pushed onto a
    // dead parent.
    if (!screen)
        co_return std::nullopt;
    CallbackResult<std::optional<QString>> entered;
    PasswordInputPage::push(screen, title, message, requireConfirmation, entered.callback());
    // Suspends until PasswordInputPage invokes the callback obtained from `entered`.
    std::optional<QString> password = co_await entered;
    co_return password;
}

// Returns the path of one existing .json file, or std::nullopt when the screen is gone, the dialog
// is rejected or no file was reported.
QCoro::Task<std::optional<QString>> pickFileOn(QPointer<QWidget> screen, QString title)
{
    if (!screen)
        co_return std::nullopt;
    // Opened window-modally, never with a nested event loop: a loop of its own would run the
    // screen's rebuild while the clicked row is still in its release handler.
    auto *dialog = new QFileDialog(screen->window(), title, QString(), QStringLiteral("JSON (*.json)"));
    // The dialog frees itself on close, so nothing here deletes it after the await.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Read at once: the dialog deletes itself when it closes, before this resumes.
    auto chosen = std::make_shared<QString>();
    // Using the dialog as the context ends the connection along with the dialog. The shared_ptr
    // keeps the string alive in the coroutine frame after the dialog is gone.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) { *chosen = path; });
    const int result = co_await DialogResult::open(dialog);
    // An accepted dialog that never emitted fileSelected still leaves `chosen` empty, so it gives
    // std::nullopt as a rejection does.
    if (result != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}

// The alert before an overwrite: cancel, or overwrite and continue.
QCoro::Task<bool> confirmOn(QPointer<QWidget> screen, QString title, QString message)
{
    // With the screen gone there is nothing to parent the alert to, which counts as a cancel.
    if (!screen)
        co_return false;
    const AppLocalizations *l = AppLocalizations::of(screen);
    // When no localizations are reachable from the screen, an English set is looked up. `fallback`
    // owns it in the coroutine frame, so `l` stays valid while the buttons are labelled.
    auto fallback = l ? nullptr : lookupAppLocalizations(QStringLiteral("en"));
    if (!l)
        l = fallback.get();
    auto *dialog = new QDialog(screen->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *heading = new QLabel(title, dialog);
    heading->setStyleSheet(QStringLiteral("font-weight:bold;font-size:17px;"));
    auto *text = new QLabel(message, dialog);
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(heading);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new KitButton(KitButton::Kind::text, dialog);
    cancel->setText(l->cancel());
    auto *overwrite = new KitButton(KitButton::Kind::text, dialog);
    overwrite->setText(l->overwriteAndContinue());
    // Cancel rejects and overwrite accepts, so the awaited result maps straight onto the returned
    // bool.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(overwrite, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(overwrite);
    layout->addLayout(buttons);
    // Cancel is the default button, so pressing Enter declines the overwrite rather than
    // confirming it.
    cancel->setDefault(true);
    const int result = co_await DialogResult::open(dialog);
    // Any way of closing other than the overwrite button ends as Rejected and yields false.
    co_return result == QDialog::Accepted;
}

// Returns the ToggleSwitch through its QCheckBox base, so callers wire it with QCheckBox::clicked
// and QCheckBox::click.
QCheckBox *makeSwitch(bool checked)
{
    auto *box = new ToggleSwitch;
    box->setObjectName(QStringLiteral("Switch"));
    box->setChecked(checked);
    return box;
}

// Section title in the theme's primary colour. It is unparented until the caller adds it to a
// layout.
QLabel *sectionHeader(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;font-size:14px;padding:0 4px;")
                             .arg(AppTheme::css(AppTheme::primary)));
    return label;
}

// The shared card: rows separated by dividers indented past the leading mark.
// The controls of a cloud card that Tab reaches, in focus order; only the usable ones when
// `usable` is set.
QList<QWidget *> cardControls(const CloudCard *cloudCard, bool usable)
{
    QList<QWidget *> controls;
    // Walks the focus chain once around, from the card back to the card, skipping widgets outside
    // it, so the list follows Tab order rather than child order.
    for (QWidget *w = cloudCard->nextInFocusChain(); w != cloudCard; w = w->nextInFocusChain()) {
        if (!cloudCard->isAncestorOf(w))
            continue;
        // Only widgets that take Tab focus count. With usable=false a disabled button still
        // counts, so indexes stay the same between builds that differ only in enabled state.
        // isHidden, not isVisible, is checked, so controls of a card that is not shown yet still
        // count.
        if ((w->focusPolicy() & Qt::TabFocus) && (!usable || (w->isEnabled() && !w->isHidden())))
            controls.append(w);
    }
    return controls;
}

// Wraps one section's rows in a single styled frame and puts a one-pixel divider between
// consecutive rows. Three rows give row, divider, row, divider, row; an empty list gives an empty
// card.
QFrame *card(const QList<QWidget *> &rows)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("SettingsCard"));
    const AppTheme::Colors &colors = AppTheme::current();
    frame->setStyleSheet(QStringLiteral("#SettingsCard{background:%1;border:1px solid %2;border-radius:20px;}")
                             .arg(AppTheme::css(colors.card), AppTheme::css(colors.cardBorder)));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setFixedHeight(1);
            // Indented past the leading mark, which stands on the right in right-to-left layouts.
            const QString side = frame->isRightToLeft() ? QStringLiteral("right") : QStringLiteral("left");
            divider->setStyleSheet(
                QStringLiteral("background:%1;margin-%2:68px;").arg(AppTheme::css(colors.divider), side));
            layout->addWidget(divider);
        }
        layout->addWidget(rows[i]);
    }
    return frame;
}

} // namespace

// Each callback except openSecuritySettings captures a QPointer to the screen. A window requested
// after the screen is destroyed therefore resolves to std::nullopt, false or an empty rect instead
// of touching a dead widget.
SettingsScreenModel::Windows SettingsScreen::desktopWindows(QWidget *screen)
{
    QPointer<QWidget> guard(screen);
    SettingsScreenModel::Windows windows;
    windows.askPassword = [guard](QString title, QString message, bool confirm) {
        return askPasswordOn(guard, std::move(title), std::move(message), confirm);
    };
    windows.pickImportFile = [guard](QString title) { return pickFileOn(guard, std::move(title)); };
    windows.confirm = [guard](QString title, QString message) {
        return confirmOn(guard, std::move(title), std::move(message));
    };
    windows.openSecuritySettings = [] { return DesktopSettingsLauncher().openUserSettings(); };
    windows.shareAnchor = [guard] {
        if (!guard)
            return QRect();
        const QWidget *window = guard->window();
        // A 1×1 rect at the centre of the window, in window coordinates: an 800×600 window gives
        // QRect(400, 300, 1, 1).
        return QRect(window->width() / 2, window->height() / 2, 1, 1);
    };
    return windows;
}

SettingsScreen::SettingsScreen(AppProviders &providers, SettingsScreenModel::BiometricUnlock biometric,
                               SettingsScreenModel::Windows windows, QWidget *parent)
    : QWidget(parent), m_providers(providers)
{
    // Each window the caller leaves out is the desktop's own.
    SettingsScreenModel::Windows desktop = desktopWindows(this);
    // Moves a desktop default into each empty slot and keeps the ones given. A caller passing only
    // askPassword keeps its own prompt and gets the file picker, confirm, settings launcher and
    // anchor from desktopWindows.
    const auto fill = [](auto &given, auto &fallback) {
        if (!given)
            given = std::move(fallback);
    };
    fill(windows.askPassword, desktop.askPassword);
    fill(windows.pickImportFile, desktop.pickImportFile);
    fill(windows.confirm, desktop.confirm);
    fill(windows.openSecuritySettings, desktop.openSecuritySettings);
    fill(windows.shareAnchor, desktop.shareAnchor);
    // The model gets the merged windows and has the screen as its parent, so it is destroyed with
    // the screen. It must exist before buildContent, because every row reads from it.
    m_model = new SettingsScreenModel(providers, std::move(windows), std::move(biometric), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The title bar stays while the list scrolls; a line under it shows while rows pass beneath.
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("SettingsTitleBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 12, 20, 10);
    m_title = new QLabel(bar);
    m_title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:bold;"));
    barLayout->addWidget(m_title);
    layout->addWidget(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    // The underline appears as soon as the scroll value leaves 0 and disappears back at the top.
    // Its colour is textMain at 0.14 alpha.
    const auto raiseBar = [bar](int scrolled) {
        bar->setStyleSheet(scrolled > 0
                               ? QStringLiteral("QFrame#SettingsTitleBar { border-bottom: 1px solid %1; }")
                                     .arg(AppTheme::css(AppTheme::withAlpha(AppTheme::current().textMain, 0.14)))
                               : QString());
    };
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, bar, raiseBar);

    // Every source of change goes through rebuild, which builds at most once per turn of the event
    // loop.
    const auto queue = [this] { rebuild(); };
    connect(m_model, &SettingsScreenModel::changed, this, queue);
    connect(m_model, &SettingsScreenModel::notice, this, &SettingsScreen::showNotice);
    connect(&providers.theme(), &ThemeNotifier::stateChanged, this, queue);
    connect(&providers.autoLockMinutes(), &AutoLockNotifier::stateChanged, this, queue);
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, queue);
    // Without a bridge there is no bridge section and nothing to listen to.
    if (LocalBridgeService *bridge = m_model->bridge())
        connect(bridge, &LocalBridgeService::changed, this, queue);
    // The first content is built at once rather than through rebuild, which would defer it and
    // leave the page empty until the loop turns.
    m_scroll->setWidget(buildContent());
    (void)m_model->checkBiometricStatus();
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A language change rebuilds everything, so every text is taken again from the current
    // localizations.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void SettingsScreen::rebuild()
{
    // Several changes in one turn of the loop give one rebuild; the focused row and the
    // scroll position survive it.
    if (m_rebuildQueued)
        return;
    // The flag is cleared inside the timer before building, so a change raised during the build
    // queues one more rebuild instead of being lost.
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        QString focused;
        bool focusInContent = false;
        // A focused SettingsRow is found again by its accessible name, since the widget itself is
        // replaced. Focus anywhere else goes through rememberCardFocus.
        if (auto *row = qobject_cast<SettingsRow *>(focusWidget()); row && isAncestorOf(row))
            focused = row->accessibleName();
        else
            focusInContent = rememberCardFocus();
        const int scroll = m_scroll->verticalScrollBar()->value();
        // Deleted later: a row of the old content may be the sender of the change, still in
        // its own event handler.
        if (QWidget *old = m_scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        m_scroll->setWidget(buildContent());
        m_scroll->verticalScrollBar()->setValue(scroll);
        // With no focused row, `focused` is empty and row() returns null, so control passes to the
        // card-focus branch.
        if (SettingsRow *row = this->row(focused))
            row->setFocus(Qt::OtherFocusReason);
        else if (focusInContent)
            restoreCardFocus();
    });
}

// Returns true when focus is inside the old content or parked on the scroll area. It stores a
// CardFocus only when the focused widget lies within a CloudCard: for example, the second Tab stop
// of the third card gives {2, 1}. Indexes are kept instead of pointers because the old widgets are
// deleted after the rebuild.
bool SettingsScreen::rememberCardFocus()
{
    QWidget *focused = QApplication::focusWidget();
    QWidget *content = m_scroll->widget();
    // Parked on the list while the card had nothing usable: the card's place is still the one.
    if (focused && focused == m_scroll)
        return true;
    m_cardFocus.reset();
    if (!focused || !content || !content->isAncestorOf(focused))
        return false;
    QWidget *w = focused;
    // Climbs from the focused widget until it meets a CloudCard or the content root, which stops
    // the search.
    while (w && w != content && !qobject_cast<CloudCard *>(w))
        w = w->parentWidget();
    if (auto *cloudCard = qobject_cast<CloudCard *>(w))
        m_cardFocus = CardFocus{int(content->findChildren<CloudCard *>().indexOf(cloudCard)),
                                int(cardControls(cloudCard, false).indexOf(focused))};
    return true;
}

void SettingsScreen::restoreCardFocus()
{
    if (!m_cardFocus) {
        // Another control of the old rows (the PIN's copy button): the list keeps the keyboard.
        m_scroll->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QWidget *content = m_scroll->widget();
    const QList<CloudCard *> cards = content ? content->findChildren<CloudCard *>() : QList<CloudCard *>();
    // A card's button is disabled while its store is busy (a sign-in, a backup): the keyboard
    // stays on the page, on the card's next usable control or else on the list, rather than
    // falling to whatever lies outside the page; it comes back to the card once it is usable.
    if (const CloudCard *cloudCard = cards.value(m_cardFocus->card)) {
        const QList<QWidget *> all = cardControls(cloudCard, false);
        QWidget *same = all.value(m_cardFocus->control);
        // If the card was busy and its backup button at index 1 is now disabled, the first
        // enabled, unhidden control takes the focus. When the card has none, the focus goes to the
        // scroll area.
        QWidget *target = same && same->isEnabled() ? same : cardControls(cloudCard, true).value(0);
        if (target) {
            target->setFocus(Qt::OtherFocusReason);
            // Reset only once the focus has landed on the card. When it lands on the scroll area
            // instead, the stored place survives, so a later rebuild can return the focus to the
            // card.
            m_cardFocus.reset();
            return;
        }
    }
    m_scroll->setFocus(Qt::OtherFocusReason);
}

SettingsRow *SettingsScreen::row(const QString &title) const
{
    // An empty title never matches, even if some row has an empty accessible name.
    if (title.isEmpty())
        return nullptr;
    // Only the shown content: the one replaced by a rebuild waits for its deletion.
    const QWidget *content = m_scroll->widget();
    if (!content)
        return nullptr;
    // Searches the whole content tree, including rows nested in cards, and returns the first row
    // whose accessible name matches.
    const auto rows = content->findChildren<SettingsRow *>();
    for (SettingsRow *row : rows) {
        if (row->accessibleName() == title)
            return row;
    }
    return nullptr;
}

// Builds a fresh, unparented content tree for the scroll area. When no localizations are
// reachable, it looks up those of the locale provider's current state. The title bar label is set
// here too, so it follows language changes.
QWidget *SettingsScreen::buildContent()
{
    const AppLocalizations *l = AppLocalizations::of(this);
    auto fallback = l ? nullptr : lookupAppLocalizations(m_providers.locale().state());
    if (!l)
        l = fallback.get();

    auto *content = new QWidget;
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 12, 16, 12);
    auto *column = new QWidget(content);
    // Rows stretch up to 650 px wide and the column sits inside the outer horizontal layout.
    column->setMaximumWidth(650);
    outer->addWidget(column);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_title->setText(l->settingsTitle());

    // Each section's rows are made before its header and card.
    const auto section = [&](const QString &header, const QList<QWidget *> &rows) {
        // The bridge section passes an empty header and gets its card without a title.
        if (!header.isEmpty())
            layout->addWidget(sectionHeader(header));
        layout->addWidget(card(rows));
        layout->addSpacing(10);
    };
    section(l->generalSection(), generalRows(*l));
    section(l->securitySection(), securityRows(*l));
    section(l->backupAndRestoreSection(), backupRows(*l));
    // cloud() is non-null only when the model's constructor found both cloud stores and a sync
    // service.
    if (CloudConnections *cloud = m_model->cloud())
        addCloudSection(layout, column, cloud, *l);
    if (LocalBridgeService *bridge = m_model->bridge())
        section(QString(), bridgeRows(*bridge, *l));
    section(l->aboutSection(), aboutRows(*l));
    layout->addSpacing(80);
    layout->addStretch();
    return content;
}

// The language combo lists LanguageMenu entries with their codes as item data. An unknown current
// locale selects "en"; if "en" is missing too, findData gives -1 and nothing is selected.
QList<QWidget *> SettingsScreen::generalRows(const AppLocalizations &l)
{
    auto *language = new PageComboBox;
    const QString current = m_providers.locale().state();
    for (const LanguageMenuEntry &entry : LanguageMenu::entries())
        language->addItem(entry.nativeName, entry.code);
    const int languageIndex = language->findData(current);
    language->setCurrentIndex(languageIndex >= 0 ? languageIndex : language->findData(QStringLiteral("en")));
    // activated fires only on a user's choice, not on setCurrentIndex, so building the combo never
    // writes the locale back.
    connect(language, &QComboBox::activated, this, [this, language](int index) {
        (void)m_providers.locale().setLocale(language->itemData(index).toString());
    });
    auto *languageRow = new SettingsRow(QStringLiteral("language"), kBlue, l.language(), QString(), language);
    // Activating the row from the keyboard or by clicking opens the combo's popup.
    connect(languageRow, &SettingsRow::activated, language, &QComboBox::showPopup);

    auto *theme = new PageComboBox;
    theme->addItem(l.themeSystem(), int(ThemeMode::system));
    theme->addItem(l.themeLight(), int(ThemeMode::light));
    theme->addItem(l.themeDark(), int(ThemeMode::dark));
    // The selected theme item is the one whose data equals the current ThemeMode as an int.
    theme->setCurrentIndex(theme->findData(int(m_providers.theme().state())));
    connect(theme, &QComboBox::activated, this, [this, theme](int index) {
        (void)m_providers.theme().setTheme(ThemeMode(theme->itemData(index).toInt()));
    });
    auto *themeRow = new SettingsRow(QStringLiteral("brightness_6"), kIndigo, l.themeTitle(), QString(), theme);
    connect(themeRow, &SettingsRow::activated, theme, &QComboBox::showPopup);
    return {languageRow, themeRow};
}

QList<QWidget *> SettingsScreen::securityRows(const AppLocalizations &l)
{
    auto *lockRow =
        new SettingsRow(QStringLiteral("lock_clock"), kRed, l.lockVaultImmediately(), l.masterPasswordRequired());
    connect(lockRow, &SettingsRow::activated, m_model, &SettingsScreenModel::lockNow);
    auto *autoLockRow = new SettingsRow(QStringLiteral("timer"), kOrange, l.autoLockTitle(),
                                        SettingsScreenModel::autoLockLabel(l, m_providers.autoLockMinutes().state()));
    connect(autoLockRow, &SettingsRow::activated, this, &SettingsScreen::showAutoLockDialog);
    // The switch shows the model's cached flag, which stays false until checkBiometricStatus
    // completes and emits changed.
    auto *biometricSwitch = makeSwitch(m_model->biometricEnabled());
    const QString biometricSubtitle =
        m_model->biometricAvailable() ? l.unlockWithTouchIdMac() : l.biometricsNotSupported();
    auto *biometricRow =
        new SettingsRow(QStringLiteral("fingerprint"), kGreen, l.biometricUnlock(), biometricSubtitle, biometricSwitch);
    // The model answers with changed, and the rebuilt switch shows the model's state. A refused
    // enable therefore shows the switch off again.
    connect(biometricSwitch, &QCheckBox::clicked, this, [this](bool on) { (void)m_model->toggleBiometric(on); });
    // click() toggles the switch and emits clicked, just as a pointer click does.
    connect(biometricRow, &SettingsRow::activated, biometricSwitch, &QCheckBox::click);
    return {lockRow, autoLockRow, biometricRow};
}

QList<QWidget *> SettingsScreen::backupRows(const AppLocalizations &l)
{
    // While an export runs, a BusyIndicator stands in the row's trailing slot.
    auto *exportRow = new SettingsRow(QStringLiteral("download"), kPurple, l.exportVault(), l.createEncryptedBackup(),
                                      m_model->isExporting() ? new BusyIndicator(20) : nullptr);
    // The model is the connection's context, so the connection ends with the model.
    connect(exportRow, &SettingsRow::activated, m_model, [this] { (void)m_model->exportVault(); });
    auto *importRow = new SettingsRow(QStringLiteral("upload"), kTeal, l.importVault(), l.restoreFromEncryptedBackup(),
                                      m_model->isImporting() ? new BusyIndicator(20) : nullptr);
    connect(importRow, &SettingsRow::activated, m_model, [this] { (void)m_model->importVault(); });
    return {exportRow, importRow};
}

void SettingsScreen::addCloudSection(QVBoxLayout *layout, QWidget *column, CloudConnections *cloud,
                                     const AppLocalizations &l)
{
    layout->addWidget(sectionHeader(l.cloudSyncSection()));
    CloudBackupFlow *flow = m_model->cloudBackup();
    // The active provider's display name, or an empty string, goes on every card, not only the
    // active one.
    const std::optional<CloudProvider> active = m_providers.activeCloudProvider().state();
    for (const CloudProvider provider : CloudConnections::kOrder) {
        CloudCard::View view;
        view.provider = provider;
        view.state = cloud->state(provider);
        view.account = cloud->account(provider).value_or(QString());
        view.activeStoreName = active ? CloudProviders::displayName(*active) : QString();
        view.storeBusy = cloud->isBusy(provider);
        view.backingUp = flow->isBackingUp();
        view.restoring = flow->isRestoring();
        view.progress = cloud->progress(provider);
        view.language = m_providers.locale().state();
        // Each store's own busy state is combined with backup and restore, so every card learns
        // when any cloud work is running.
        view.anyBusy = cloud->anyBusy() || view.backingUp || view.restoring;
        auto *cloudCard = new CloudCard(l, view, column);
        // `provider` is captured by value for each card. The cloud and flow objects are the
        // contexts, so the connections end with them.
        connect(cloudCard, &CloudCard::connectRequested, cloud,
                [cloud, provider] { (void)cloud->connectStore(provider); });
        connect(cloudCard, &CloudCard::signOutRequested, cloud,
                [cloud, provider] { (void)cloud->disconnectStore(provider); });
        connect(cloudCard, &CloudCard::backupRequested, flow, [flow, provider] { (void)flow->backup(provider); });
        connect(cloudCard, &CloudCard::restoreRequested, flow, [flow, provider] { (void)flow->restore(provider); });
        layout->addWidget(cloudCard);
        layout->addSpacing(provider == CloudProvider::iCloud ? 0 : 6);
    }
    // The warning text from the localizations follows the cards, prefixed with a warning sign.
    auto *note = new QLabel(QStringLiteral("\u26A0  ") + l.iCloudPlatformWarning(), column);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size:12px;padding:10px;border-radius:12px;"
                                       "background:rgba(255,152,0,0.12);border:1px solid rgba(255,152,0,0.4);"));
    layout->addWidget(note);
    layout->addSpacing(10);
}

QList<QWidget *> SettingsScreen::bridgeRows(LocalBridgeService &bridge, const AppLocalizations &l)
{
    auto *bridgeSwitch = makeSwitch(bridge.enabled());
    // On but not listening: say why, and keep the PIN out of sight.
    QString bridgeSubtitle = l.localBridgeSubtitle(bridge.port());
    // The default subtitle stays unless the bridge is on but not listening. PortInUse and Other
    // each name their cause; any other failure value keeps the default.
    if (bridge.enabled() && !bridge.isListening()) {
        if (bridge.listenFailure() == LocalBridgeService::ListenFailure::PortInUse)
            bridgeSubtitle = l.localBridgePortInUse(bridge.port());
        else if (bridge.listenFailure() == LocalBridgeService::ListenFailure::Other)
            bridgeSubtitle = l.localBridgeNotListening(bridge.port());
    }
    auto *bridgeRow =
        new SettingsRow(QStringLiteral("extension"), kBlue, l.localBridgeTitle(), bridgeSubtitle, bridgeSwitch);
    connect(bridgeSwitch, &QCheckBox::clicked, this, [this](bool on) { (void)m_model->setBridgeEnabled(on); });
    connect(bridgeRow, &SettingsRow::activated, bridgeSwitch, &QCheckBox::click);
    QList<QWidget *> rows{bridgeRow};
    // The PIN row is added only while the bridge is on and offers a non-empty PIN.
    if (bridge.enabled() && !bridge.shareablePin().isEmpty())
        rows << bridgePinRow(bridge, l);
    return rows;
}

SettingsRow *SettingsScreen::bridgePinRow(LocalBridgeService &bridge, const AppLocalizations &l)
{
    auto *buttons = new QWidget;
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    auto *copy = new QToolButton(buttons);
    copy->setObjectName(QStringLiteral("CopyPin"));
    copy->setIcon(MaterialIcon::icon(QStringLiteral("content_copy"), AppTheme::primary));
    copy->setToolTip(l.copy());
    copy->setAccessibleName(l.copy());
    auto *renew = new QToolButton(buttons);
    renew->setObjectName(QStringLiteral("RenewPin"));
    renew->setIcon(MaterialIcon::icon(QStringLiteral("refresh"), AppTheme::primary));
    renew->setToolTip(l.localBridgeRegeneratePin());
    renew->setAccessibleName(l.localBridgeRegeneratePin());
    buttonLayout->addWidget(copy);
    buttonLayout->addWidget(renew);
    auto *pinRow =
        new SettingsRow(QStringLiteral("pin"), kGrey, l.localBridgePinTitle(), bridge.shareablePin(), buttons);
    // The registered monospace faces: the packaged files all name themselves Regular,
    // so asking for the family by name may well give its bold italic face.
    pinRow->subtitleLabel()->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::primary)));
    // Monospace bold from AppFonts. Its point size is then set to 16 and its glyphs spaced 3 px
    // apart.
    QFont pinFont = AppFonts::monospace(21, QFont::Bold);
    pinFont.setPointSize(16);
    pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    pinRow->subtitleLabel()->setFont(pinFont);
    // The tool buttons keep their own Tab stops: copy and renew are two actions.
    copy->setFocusPolicy(Qt::StrongFocus);
    renew->setFocusPolicy(Qt::StrongFocus);
    connect(copy, &QToolButton::clicked, m_model, [this] { (void)m_model->copyBridgePin(); });
    connect(renew, &QToolButton::clicked, m_model, [this] { (void)m_model->renewBridgePin(); });
    // Activating the row itself copies, like the copy button.
    connect(pinRow, &SettingsRow::activated, m_model, [this] { (void)m_model->copyBridgePin(); });
    return pinRow;
}

QList<QWidget *> SettingsScreen::aboutRows(const AppLocalizations &l)
{
    // The build-time version string, or the default defined above.
    auto *version = new QLabel(QStringLiteral(DRENNVALE_VERSION));
    version->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;").arg(AppTheme::css(AppTheme::primary)));
    return {new SettingsRow(QStringLiteral("info"), kGrey, l.drennvaleVersion(), QString(), version)};
}

void SettingsScreen::showAutoLockDialog()
{
    // Returns without a dialog when no overlay host or no localizations are reachable from the
    // screen.
    OverlayHost *overlay = OverlayHost::of(this);
    const AppLocalizations *l = AppLocalizations::of(this);
    if (!overlay || !l)
        return;
    const int current = m_providers.autoLockMinutes().state();
    QList<OverlayHost::Action> options;
    for (int minutes : SettingsScreenModel::autoLockChoices())
        options.append({SettingsScreenModel::autoLockLabel(*l, minutes), minutes, minutes == current});
    QPointer<SettingsScreen> self(this);
    // `self` guards against the screen being destroyed before a choice is made. An empty optional,
    // a dismissed dialog, writes nothing.
    overlay->showChoiceDialog(l->autoLockTitle(), options, [self](std::optional<QVariant> chosen) {
        if (self && chosen)
            self->m_providers.autoLockMinutes().setMinutes(chosen->toInt());
    });
}

namespace {
// Maps model tones onto snack bar tones one to one. plain, and any value not listed, gives
// SnackBar::Tone::plain.
SnackBar::Tone snackBarTone(SettingsScreenModel::Tone tone)
{
    switch (tone) {
    case SettingsScreenModel::Tone::success:
        return SnackBar::Tone::success;
    case SettingsScreenModel::Tone::warning:
        return SnackBar::Tone::warning;
    case SettingsScreenModel::Tone::error:
        return SnackBar::Tone::error;
    case SettingsScreenModel::Tone::plain:
        break;
    }
    return SnackBar::Tone::plain;
}
} // namespace

void SettingsScreen::showNotice(const SettingsScreenModel::Notice &notice)
{
    // Without a SnackBarHost above the screen, the notice is dropped. A durationMs of 0 or less
    // means the host's default duration.
    if (SnackBarHost *snack = SnackBarHost::of(this))
        snack->show(notice.text, snackBarTone(notice.tone),
                    notice.durationMs > 0 ? notice.durationMs : SnackBarHost::kDefaultDurationMs);
}
