/*
 * Builds the forgot-password page and drives a shared ForgotPasswordModel from it. The reset
 * button runs the model's local submit; the cloud button opens a bottom sheet of stores whose
 * tiles start a cloud restore. install registers a factory that creates the model with its
 * dependencies and then the screen. Both actions run as detached coroutines that copy the field
 * texts and the model pointer before waiting, and they close the page only if it is still alive
 * and on top of the navigator. The model's changed signal and theme changes call refresh, which
 * sets the enabled states, the icons and the error line.
 */
#include "features/recovery/ForgotPasswordScreen.h"

#include "features/recovery/ForgotPasswordModel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ToolkitLabels.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/CloudStores.h"
#include "services/sync/SyncService.h"
#include "services/vault/CryptoService.h"
#include "state/AppProviders.h"
#include "state/AuthNotifier.h"
#include "ui/AppLogo.h"
#include "ui/AppTheme.h"
#include "ui/FormErrorLine.h"
#include "ui/FormPage.h"
#include "ui/GlowContainer.h"
#include "ui/MaterialIcon.h"
#include "ui/MirroredIcon.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/ParagraphDirection.h"
#include "ui/PasswordFieldBox.h"
#include "ui/SnackBarHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The text is set later, in retranslate.
QLabel *fieldLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
    return label;
}

QCoro::Task<int> restoreFromStore(CloudStores *stores, SyncService *sync, CloudProvider provider, QString newPassword,
                                  QString recoveryKey)
{
    // Both checks throw before the first wait. Missing stores or sync give a CloudStoreException;
    // an unconfigured store gives a CloudNotConfiguredError, which the model shows as
    // notConfigured.
    if (!stores || !sync)
        throw CloudStoreException("Cloud restore is not available in this build");
    if (!stores->isConfigured(provider))
        throw CloudNotConfiguredError(provider);
    // The vault is locked, so nothing else has brought back the store's saved sign-in yet.
    co_await stores->restoreSavedSession(provider);
    CloudStorageProvider &store = stores->store(provider);
    // The saved sign-in comes back first, then authorization is ensured, and only then does the
    // sync service restore with the recovery key; any throw ends the task and reaches the model.
    co_await store.ensureAuthorized();
    const int count = co_await sync->restoreWithRecoveryKey(store, newPassword, recoveryKey);
    co_return count;
}

// The store and its icon name for one tile of the store sheet.
struct StoreTile {
    CloudProvider provider;
    const char *icon;
};

} // namespace

ForgotPasswordScreen::ForgotPasswordScreen(AppProviders &providers, std::shared_ptr<ForgotPasswordModel> model,
                                           QWidget *parent)
    : QWidget(parent), m_providers(providers), m_model(std::move(model))
{
    setObjectName(QStringLiteral("ForgotPasswordScreen"));
    buildLayout();
    connect(m_model.get(), &ForgotPasswordModel::changed, this, &ForgotPasswordScreen::refresh);
    // refresh rebuilds the icons in the theme's colours, so a theme change calls it too.
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, &ForgotPasswordScreen::refresh);
    retranslate();
}

ForgotPasswordScreen::~ForgotPasswordScreen()
{
    // A running restore can keep the model alive past the page; abandon makes that restore drop
    // the loaded key instead of unlocking. The fields are then cleared.
    m_model->abandon();
    for (PasswordFieldBox *box : {m_recoveryKey, m_newPassword, m_confirm})
        box->edit()->clear();
}

ForgotPasswordModel::CloudRestore ForgotPasswordScreen::cloudRestore(CloudStores *stores, SyncService *sync)
{
    // The pointers are copied into the function and may be null; restoreFromStore reports that by
    // throwing.
    return [stores, sync](CloudProvider provider, QString newPassword, QString recoveryKey) {
        return restoreFromStore(stores, sync, provider, newPassword, recoveryKey);
    };
}

void ForgotPasswordScreen::install(AppProviders &providers)
{
    // The factory builds a fresh model for each page.
    providers.forgotPasswordPage = [](AppProviders &p, QWidget *parent) -> QWidget * {
        CloudStores *stores = p.cloudStores();
        // With no stores, every provider counts as configured, so the attempt reaches
        // restoreFromStore, which throws for the missing stores. The data key counts as loaded
        // while CryptoService reports unlocked.
        auto model = std::make_shared<ForgotPasswordModel>(ForgotPasswordModel::Dependencies{
            p.auth(), p.vault(), cloudRestore(stores, p.syncService()),
            [stores](CloudProvider provider) { return !stores || stores->isConfigured(provider); },
            [] { return CryptoService::isUnlocked(); }});
        return new ForgotPasswordScreen(p, model, parent);
    };
}

void ForgotPasswordScreen::buildLayout()
{
    QVBoxLayout *page = FormPage::addBackground(this);
    // FormPage::addBackground returns the background's layout, whose parent widget is the
    // background itself.
    QWidget *background = page->parentWidget();
    page->addLayout(buildBackBar(background));

    auto *scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder has no parent until setWidget gives it to the scroll area.
    auto *holder = new QWidget;
    QVBoxLayout *form = FormPage::addCentredColumn(holder);
    addHeading(form);
    addFields(form);
    addButtons(form);
    form->addStretch();

    scroll->setWidget(holder);
    page->addWidget(scroll, 1);
}

QHBoxLayout *ForgotPasswordScreen::buildBackBar(QWidget *background)
{
    auto *bar = new QHBoxLayout;
    m_back = new QPushButton(background);
    m_back->setObjectName(QStringLiteral("IconButton"));
    m_back->setFlat(true);
    m_back->setIconSize(QSize(24, 24));
    m_back->setCursor(Qt::PointingHandCursor);
    connect(m_back, &QPushButton::clicked, this, &ForgotPasswordScreen::goBack);
    bar->addWidget(m_back);
    bar->addStretch();
    return bar;
}

void ForgotPasswordScreen::addHeading(QVBoxLayout *form)
{
    QWidget *column = form->parentWidget();
    form->addWidget(new AppLogo(48, column), 0, Qt::AlignHCenter);
    m_title = new QLabel(column);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    form->addWidget(m_title);
    m_description = new QLabel(column);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setProperty("role", QStringLiteral("secondary"));
    form->addWidget(m_description);
    form->addSpacing(12);
}

void ForgotPasswordScreen::addFields(QVBoxLayout *form)
{
    QWidget *column = form->parentWidget();
    m_recoveryLabel = fieldLabel(column);
    form->addWidget(m_recoveryLabel);
    m_recoveryKey = new PasswordFieldBox(QStringLiteral("vpn_key"), false, column);
    // The recovery key is always typed left to right, in upper case and without predictions, even
    // on a right-to-left page.
    m_recoveryKey->edit()->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX"));
    m_recoveryKey->edit()->setLayoutDirection(Qt::LeftToRight);
    m_recoveryKey->edit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    form->addWidget(m_recoveryKey);
    m_newLabel = fieldLabel(column);
    form->addWidget(m_newLabel);
    m_newPassword = new PasswordFieldBox(QStringLiteral("lock_outline"), true, column);
    form->addWidget(m_newPassword);
    m_confirmLabel = fieldLabel(column);
    form->addWidget(m_confirmLabel);
    m_confirm = new PasswordFieldBox(QStringLiteral("check_circle_outline"), true, column);
    form->addWidget(m_confirm);
    for (PasswordFieldBox *box : {m_newPassword, m_confirm}) {
        box->edit()->setPlaceholderText(QStringLiteral("••••••••••••"));
        // Both password boxes toggle the same model flag, and refresh applies it to both.
        connect(box, &PasswordFieldBox::toggleRequested, m_model.get(), &ForgotPasswordModel::toggleObscure);
    }

    m_error = new FormErrorLine(column);
    m_error->label()->setStyleSheet(QStringLiteral("font-size: 12px;"));
    form->addWidget(m_error);
    form->addSpacing(8);
}

void ForgotPasswordScreen::addButtons(QVBoxLayout *form)
{
    QWidget *column = form->parentWidget();
    m_reset = new QPushButton(column);
    m_reset->setObjectName(QStringLiteral("PrimaryButton"));
    m_reset->setMinimumHeight(56);
    m_reset->setIconSize(QSize(20, 20));
    m_reset->setCursor(Qt::PointingHandCursor);
    // This runs the local reset; the cloud button below checks the fields first and then opens the
    // sheet.
    connect(m_reset, &QPushButton::clicked, this, &ForgotPasswordScreen::submit);
    form->addWidget(new GlowContainer(m_reset, 16, column));

    m_cloud = new QPushButton(column);
    m_cloud->setObjectName(QStringLiteral("OutlinedButton"));
    m_cloud->setMinimumHeight(52);
    m_cloud->setIconSize(QSize(22, 22));
    m_cloud->setCursor(Qt::PointingHandCursor);
    connect(m_cloud, &QPushButton::clicked, this, &ForgotPasswordScreen::showCloudRestoreModal);
    form->addWidget(m_cloud);
}

QString ForgotPasswordScreen::errorText() const
{
    // The message now shown, empty when there is no error.
    return m_error->message();
}

void ForgotPasswordScreen::goBack()
{
    // Nothing happens when the page is not in a navigator.
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

// Escape is the back action, as on the editor and the password pages; the store sheet, in
// front of the page, takes its own Escape first.
void ForgotPasswordScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        goBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ForgotPasswordScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ForgotPasswordScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page is built before it is pushed, away from the window that holds the texts.
    retranslate();
}

void ForgotPasswordScreen::retranslate()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    // With no localizations found, nothing is set; showEvent tries again once the page is shown.
    if (!loc)
        return;
    m_title->setText(loc->recoverVault());
    m_description->setText(loc->recoverVaultDescription());
    m_recoveryLabel->setText(loc->recoveryKey());
    m_newLabel->setText(loc->newMasterPassword());
    m_confirmLabel->setText(loc->confirmNewPassword());
    m_reset->setText(loc->resetPassword());
    m_cloud->setText(loc->restoreFromCloud());
    for (PasswordFieldBox *box : {m_newPassword, m_confirm})
        box->setToggleTooltips(loc->uiShowPassword(), loc->uiHidePassword());
    m_back->setToolTip(ToolkitLabels::backButtonTooltip(this));
    // Ends with refresh, so the error line is written in the new language too.
    refresh();
}

void ForgotPasswordScreen::refresh()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    const bool loading = m_model->isLoading();
    // While a reset or restore runs, both actions are disabled and the reset icon turns into an
    // hourglass.
    m_reset->setEnabled(!loading);
    m_cloud->setEnabled(!loading);
    m_back->setIcon(
        MaterialIcon::icon(MirroredIcon::name(QStringLiteral("arrow_back"), this), AppTheme::current().textMain));
    m_reset->setIcon(
        MaterialIcon::icon(loading ? QStringLiteral("hourglass_empty") : QStringLiteral("restore"), Qt::white));
    m_cloud->setIcon(MaterialIcon::icon(QStringLiteral("cloud_download"), AppTheme::primary));
    for (PasswordFieldBox *box : {m_newPassword, m_confirm})
        box->setObscured(m_model->obscure());
    QString text;
    // Without localizations the error line stays empty.
    if (loc) {
        switch (m_model->error()) {
        case ForgotPasswordModel::Error::none:
            break;
        case ForgotPasswordModel::Error::fillInAllFields:
            text = loc->fillInAllFields();
            break;
        case ForgotPasswordModel::Error::newPasswordsDoNotMatch:
            text = loc->newPasswordsDoNotMatch();
            break;
        case ForgotPasswordModel::Error::invalidRecoveryKey:
            text = loc->invalidRecoveryKey();
            break;
        case ForgotPasswordModel::Error::restoreFailed:
            // restoreFailed and notConfigured insert the model's detail: the cleaned error text or
            // the store's name.
            text = loc->restoreFailed(m_model->errorDetail());
            break;
        case ForgotPasswordModel::Error::notConfigured:
            text = loc->cloudStoreNotConfigured(m_model->errorDetail());
            break;
        case ForgotPasswordModel::Error::storageWriteFailed:
            text = loc->storageWriteFailed();
            break;
        }
    }
    m_error->setMessage(text);
}

// The task from runSubmit is dropped and runs on by itself.
void ForgotPasswordScreen::submit()
{
    (void)runSubmit();
}

QCoro::Task<void> ForgotPasswordScreen::runSubmit()
{
    // Runs detached: what it needs is copied before the first wait, and the page may be gone after it.
    QPointer<ForgotPasswordScreen> self(this);
    // The shared pointer keeps the model alive, and the texts are read now, while the fields still
    // exist.
    const std::shared_ptr<ForgotPasswordModel> model = m_model;
    const QString key = m_recoveryKey->edit()->text();
    const QString password = m_newPassword->edit()->text();
    const QString confirmation = m_confirm->edit()->text();
    const bool done = co_await model->submit(key, password, confirmation);
    if (done && self) {
        // Pops only if this page is still on top, so a page pushed meanwhile is not closed
        // instead.
        if (Navigator *navigator = Navigator::of(self); navigator && navigator->top() == self)
            navigator->pop();
    }
}

void ForgotPasswordScreen::showCloudRestoreModal()
{
    // The same field checks as the local reset run before the sheet opens, so a blank or
    // mismatched field shows its error and no sheet appears.
    if (m_model->isLoading() ||
        !m_model->checkFields(m_recoveryKey->edit()->text(), m_newPassword->edit()->text(), m_confirm->edit()->text()))
        return;
    OverlayHost *overlay = OverlayHost::of(this);
    // Without an overlay host there is nowhere to show the sheet.
    if (!overlay)
        return;
    const AppLocalizations *loc = AppLocalizations::of(this);
    const bool dark = AppTheme::isDark();
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("CloudStoreSheet"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(12);
    // Without localizations, the sheet's title and description are empty.
    auto *title = new QLabel(loc ? loc->selectCloudProvider() : QString(), sheet);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    auto *description = new QLabel(loc ? loc->forgotPasswordCloudRestoreDescription() : QString(), sheet);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setProperty("role", QStringLiteral("secondary"));
    layout->addWidget(description);

    // One tile per store, in this order, each with its Material icon name.
    const StoreTile tiles[] = {{CloudProvider::googleDrive, "add_to_drive"},
                               {CloudProvider::oneDrive, "cloud"},
                               {CloudProvider::iCloud, "phone_iphone"}};
    CloudStores *stores = m_providers.cloudStores();
    for (const StoreTile &tile : tiles) {
        // Each store's icon has its own fixed colour; the iCloud icon follows the theme, white on
        // dark and near-black on light.
        QColor color = tile.provider == CloudProvider::googleDrive ? QColor(0xFF4285F4u)
                       : tile.provider == CloudProvider::oneDrive  ? QColor(0xFF0078D4u)
                       : dark                                      ? QColor(Qt::white)
                                                                   : QColor(0, 0, 0, 222);
        auto *button = new QPushButton(sheet);
        button->setObjectName(QStringLiteral("StoreTile_") + CloudProviders::storedName(tile.provider));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(64);
        // The tile background also follows the theme.
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 0 16px; border: none; "
                           "border-radius: 16px; background: %1; font-size: 16px; font-weight: 600; }")
                .arg(dark ? QStringLiteral("rgba(255,255,255,0.05)") : QStringLiteral("#F8FAFC")));
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(16, 0, 16, 0);
        auto *icon = new QLabel(button);
        icon->setPixmap(MaterialIcon::pixmap(QString::fromLatin1(tile.icon), 28, color));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *label = new QLabel(CloudProviders::displayName(tile.provider), button);
        label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; background: transparent;"));
        // The store's Latin name stands beside its icon in a right-to-left sheet too.
        label->setAlignment(ParagraphDirection::leadingEdge(button->layoutDirection()) | Qt::AlignVCenter);
        texts->addWidget(label);
        // An unconfigured store still gets a tile, with a note under its name; with no stores at
        // all, no notes show.
        if (stores && !stores->isConfigured(tile.provider) && loc) {
            auto *note = new QLabel(loc->cloudStoreNotConfigured(CloudProviders::displayName(tile.provider)), button);
            note->setProperty("role", QStringLiteral("secondary"));
            note->setStyleSheet(QStringLiteral("font-size: 12px; background: transparent;"));
            note->setAlignment(label->alignment());
            texts->addWidget(note);
        }
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(button);
        chevron->setPixmap(MaterialIcon::pixmap(MirroredIcon::name(QStringLiteral("chevron_right"), button), 22,
                                                AppTheme::current().textMain));
        row->addWidget(chevron);
        const CloudProvider provider = tile.provider;
        // The provider is copied per tile, so each button restores from its own store.
        connect(button, &QPushButton::clicked, this, [this, provider] { chooseStore(provider); });
        layout->addWidget(button);
    }
    m_sheet = sheet;
    // When the sheet closes, m_sheet is cleared if the page still exists.
    overlay->showBottomSheet(sheet, [self = QPointer<ForgotPasswordScreen>(this)](std::optional<QVariant>) {
        if (self)
            self->m_sheet = nullptr;
    });
}

void ForgotPasswordScreen::chooseStore(CloudProvider provider)
{
    // An open sheet is closed with no result before the restore starts.
    if (m_sheet) {
        if (OverlayHost *overlay = OverlayHost::of(this))
            overlay->closeModal(m_sheet, std::nullopt);
        m_sheet = nullptr;
    }
    // runRestore reads m_chosen before its first wait, so setting it just before the call is
    // enough.
    m_chosen = provider;
    (void)runRestore();
}

QCoro::Task<void> ForgotPasswordScreen::runRestore()
{
    // Runs detached; unlocking replaces this page, so the snack bar host, taken first, reports
    // the success.
    QPointer<ForgotPasswordScreen> self(this);
    // Taken before the wait: on success the page is replaced, and this host reports the count.
    QPointer<SnackBarHost> snackBars(SnackBarHost::of(this));
    const std::shared_ptr<ForgotPasswordModel> model = m_model;
    const CloudProvider provider = m_chosen;
    const QString key = m_recoveryKey->edit()->text();
    const QString password = m_newPassword->edit()->text();
    const std::optional<int> count = co_await model->executeRestore(provider, key, password);
    // No count means the model has set an error or the page was left, so nothing more is shown.
    if (!count)
        co_return;
    if (snackBars) {
        // The texts come from the host's parent widget, since the page may be gone; without them
        // only the bare count shows.
        const AppLocalizations *loc =
            AppLocalizations::of(snackBars->parent() ? qobject_cast<QWidget *>(snackBars->parent()) : nullptr);
        snackBars->show(loc ? loc->forgotPasswordRestoreSuccess(*count) : QString::number(*count));
    }
    if (self) {
        if (Navigator *navigator = Navigator::of(self); navigator && navigator->top() == self)
            navigator->pop();
    }
}
