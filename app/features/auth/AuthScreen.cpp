/*
 * Builds and drives the master-password screen as a view over AuthScreenModel. The constructor
 * lays the widgets out once, for create or unlock mode, and wires field edits, eye toggles and
 * button presses to the model. Every model change, theme change and language change ends in
 * refresh(), which redraws labels, icons, the error line, and the button's text and enabled state
 * from the model and the fields' text. The model starts after the first show, and it asks its
 * weak-password question through askWeakPassword(), which shows an overlay dialog and awaits the
 * answer. Language and theme switches run as detached coroutines that report a failed save in a
 * snack bar.
 */
#include "features/auth/AuthScreen.h"

#include "features/auth/AccessErrors.h"
#include "features/auth/StrengthMeter.h"
#include "l10n/AppLocalizations.h"
#include "state/AppProviders.h"
#include "ui/AppLogo.h"
#include "ui/AppTheme.h"
#include "ui/FormErrorLine.h"
#include "ui/FormPage.h"
#include "ui/GlowContainer.h"
#include "ui/KitButton.h"
#include "ui/LanguageButton.h"
#include "ui/MaterialIcon.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"
#include "ui/SnackBarHost.h"

#include <QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A bold, wrapping field label; its text is set later by retranslate().
QLabel *fieldLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
    label->setWordWrap(true);
    return label;
}

// Carries a dialog's answer to an awaiting coroutine.
class Answer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // Emitted with true or false for the chosen button, or nullopt when the dialog returned no
    // result; askWeakPassword awaits the first emission.
    void given(std::optional<bool> answer);
};

} // namespace

// The model is a child of this screen, so it is deleted with it; that keeps the callback below,
// which captures this, from outliving the screen.
AuthScreen::AuthScreen(AppProviders &providers, QWidget *parent)
    : QWidget(parent), m_providers(providers),
      m_model(new AuthScreenModel(providers.auth(), providers.secureStorage(), providers.lifecycle(),
                                  providers.strength(), this))
{
    setObjectName(QStringLiteral("AuthScreen"));
    m_model->setWeakPasswordQuestion([this] { return askWeakPassword(); });
    // buildLayout reads m_model->mode(), so the model must already exist; the connections below
    // need the widgets it creates.
    buildLayout();
    connect(m_model, &AuthScreenModel::changed, this, &AuthScreen::refresh);
    // The model sends this after a set-up or a successful unlock, so no password stays in the
    // edits.
    connect(m_model, &AuthScreenModel::clearFields, this, [this] {
        for (PasswordFieldBox *box : fields())
            box->edit()->clear();
    });
    connect(&providers.locale(), &LocaleNotifier::stateChanged, m_language, &LanguageButton::setCurrentCode);
    connect(&providers.theme(), &ThemeNotifier::stateChanged, this, &AuthScreen::refresh);
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, &AuthScreen::refresh);
    // Sets the initial language code and texts; retranslate ends in refresh(), so the first paint
    // already shows the model's state.
    m_language->setCurrentCode(providers.locale().state());
    retranslate();
}

AuthScreen::~AuthScreen()
{
    // The typed password does not outlive the screen in the fields' buffers.
    for (PasswordFieldBox *box : fields())
        box->edit()->clear();
}

void AuthScreen::buildLayout()
{
    // The layout is built once, for the mode the model reports now; the confirmation field and the
    // forgot link follow from it.
    const bool create = m_model->mode() == AuthScreenModel::Mode::create;
    QVBoxLayout *page = FormPage::addBackground(this);
    QWidget *background = page->parentWidget();
    page->addLayout(buildTopBar(background));

    auto *scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column wraps its texts to the window's width; it never scrolls sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The holder starts without a parent; the scroll area takes ownership of it at setWidget
    // below.
    auto *holder = new QWidget;
    QVBoxLayout *form = FormPage::addCentredColumn(holder);
    QWidget *column = form->parentWidget();
    form->addWidget(new AppLogo(52, column), 0, Qt::AlignHCenter);
    form->addSpacing(28);
    addPasswordFields(form, create);
    m_error = new FormErrorLine(column);
    form->addWidget(m_error);
    form->addSpacing(8);
    addButtons(form, create);

    m_warning = new QLabel(column);
    m_warning->setWordWrap(true);
    m_warning->setAlignment(Qt::AlignCenter);
    m_warning->setProperty("role", QStringLiteral("secondary"));
    m_warning->setStyleSheet(QStringLiteral("font-size: 12px;"));
    form->addSpacing(6);
    form->addWidget(m_warning);
    form->addStretch();
    scroll->setWidget(holder);
    page->addWidget(scroll, 1);
    // Focus starts on the password field; showEvent sets it again each time the screen appears.
    m_password->edit()->setFocus();
}

QHBoxLayout *AuthScreen::buildTopBar(QWidget *background)
{
    auto *top = new QHBoxLayout;
    m_language = new LanguageButton(background);
    connect(m_language, &LanguageButton::languageChosen, this, &AuthScreen::chooseLanguage);
    top->addWidget(m_language);
    top->addStretch();
    m_theme = new QToolButton(background);
    m_theme->setObjectName(QStringLiteral("IconButton"));
    m_theme->setIconSize(QSize(24, 24));
    m_theme->setCursor(Qt::PointingHandCursor);
    connect(m_theme, &QToolButton::clicked, this, &AuthScreen::toggleTheme);
    top->addWidget(m_theme);
    return top;
}

void AuthScreen::addPasswordFields(QVBoxLayout *form, bool create)
{
    QWidget *column = form->parentWidget();
    m_passwordLabel = fieldLabel(column);
    form->addWidget(m_passwordLabel);
    m_password = new PasswordFieldBox(QStringLiteral("vpn_key"), true, column);
    form->addWidget(m_password);
    m_strength = new StrengthMeter(column);
    form->addWidget(m_strength);
    // The confirmation only exists while a master password is being created: an unlock
    // screen is up at every start, and a second field costs it a noticeable part of its build.
    if (create) {
        m_confirmLabel = fieldLabel(column);
        form->addWidget(m_confirmLabel);
        m_confirm = new PasswordFieldBox(QStringLiteral("check_circle_outline"), true, column);
        form->addWidget(m_confirm);
        connect(m_confirm->edit(), &QLineEdit::returnPressed, this, &AuthScreen::submit);
        // Tab goes from one field to the next, as Return does; the eye buttons come after them.
        QWidget::setTabOrder(m_password->edit(), m_confirm->edit());
    }
    // Typing in either field clears a shown error through the model. Either eye button flips the
    // model's single obscure flag, and refresh applies it to both fields, so they show or hide
    // together.
    for (PasswordFieldBox *box : fields()) {
        connect(box->edit(), &QLineEdit::textChanged, m_model, &AuthScreenModel::onPasswordFieldChanged);
        connect(box, &PasswordFieldBox::toggleRequested, m_model, &AuthScreenModel::toggleObscure);
    }
    // Return in the password field moves focus to the confirmation when one exists, and submits
    // otherwise; Return in the confirmation submits, as connected above.
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] {
        if (m_confirm)
            m_confirm->edit()->setFocus();
        else
            submit();
    });
}

void AuthScreen::addButtons(QVBoxLayout *form, bool create)
{
    QWidget *column = form->parentWidget();
    m_mainButton = new KitButton(KitButton::Kind::filled, column);
    m_mainButton->setMinimumHeight(56);
    m_mainButton->setIconSize(QSize(20, 20));
    m_mainButton->setStyleSheet(QStringLiteral("QPushButton#PrimaryButton { font-weight: 700; }"));
    connect(m_mainButton, &QPushButton::clicked, this, &AuthScreen::submit);
    // The button is handed to m_mainGlow, and the glow container is what goes into the column in
    // the button's place.
    m_mainGlow = new GlowContainer(m_mainButton, 16, column);
    form->addWidget(m_mainGlow);

    m_biometricButton = new KitButton(KitButton::Kind::outlined, column);
    m_biometricButton->setMinimumHeight(56);
    m_biometricButton->setIconName(QStringLiteral("fingerprint"));
    m_biometricButton->setIconSize(QSize(22, 22));
    connect(m_biometricButton, &QPushButton::clicked, m_model, &AuthScreenModel::pressBiometricButton);
    m_biometricHint = new QLabel(column);
    m_biometricHint->setObjectName(QStringLiteral("BiometricHint"));
    m_biometricHint->setAlignment(Qt::AlignCenter);
    m_biometricHint->setWordWrap(true);
    // The hint sits above the biometric button and stays hidden until refresh() shows it while a
    // fingerprint check waits.
    m_biometricHint->hide();
    form->addWidget(m_biometricHint);
    form->addWidget(m_biometricButton);

    m_forgotButton = new KitButton(KitButton::Kind::text, column);
    // The link shows only on the unlock screen and only when the providers supply a
    // forgot-password page; openForgotPassword checks the page again.
    m_forgotButton->setVisible(!create && bool(m_providers.forgotPasswordPage));
    connect(m_forgotButton, &QPushButton::clicked, this, &AuthScreen::openForgotPassword);
    form->addWidget(m_forgotButton, 0, Qt::AlignHCenter);
}

void AuthScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_password->edit()->setFocus();
    // m_started makes the model's start run once, on the first show; later shows only move the
    // focus.
    if (m_started)
        return;
    m_started = true;
    // After the first frame, as the screen's own start-up.
    QPointer<AuthScreenModel> model(m_model);
    // The model is the timer's context, and the lambda rechecks it through the QPointer, so a
    // screen deleted before the zero-delay timer fires starts nothing.
    QTimer::singleShot(0, m_model, [model] {
        if (model)
            model->start();
    });
}

void AuthScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Language and layout-direction changes rebuild every text.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        retranslate();
}

void AuthScreen::retranslate()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    // When no AppLocalizations is reachable from this widget, no text is touched.
    if (!loc)
        return;
    const bool create = m_model->mode() == AuthScreenModel::Mode::create;
    m_language->setToolTip(loc->language());
    m_theme->setToolTip(loc->themeTitle());
    m_passwordLabel->setText(create ? loc->createMasterPassword() : loc->masterPassword());
    if (m_confirmLabel)
        m_confirmLabel->setText(loc->confirmMasterPassword());
    for (PasswordFieldBox *box : fields())
        box->setToggleTooltips(loc->uiShowPassword(), loc->uiHidePassword());
    m_forgotButton->setText(loc->forgotMasterPassword());
    m_warning->setText(loc->recoveryWarning());
    // refresh() sets the texts that depend on model state (button, error, strength label), so it
    // runs after the fixed ones.
    refresh();
}

QList<PasswordFieldBox *> AuthScreen::fields() const
{
    // One or two boxes: the confirmation exists only in create mode, and every loop over fields()
    // treats the boxes alike.
    if (m_confirm)
        return {m_password, m_confirm};
    return {m_password};
}

bool AuthScreen::passwordsMatch() const
{
    // This is false on the unlock screen and while the confirmation is empty, so two empty fields
    // never show the match colour.
    if (!m_confirm)
        return false;
    const QString confirmation = m_confirm->edit()->text();
    return !confirmation.isEmpty() && confirmation == m_password->edit()->text();
}

void AuthScreen::refresh()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    if (!loc)
        return;
    const AuthScreenModel &model = *m_model;
    const bool create = model.mode() == AuthScreenModel::Mode::create;
    const bool dark = AppTheme::isDark();
    // The icon shows the mode the button switches to: in the dark theme it shows light_mode.
    m_theme->setIcon(MaterialIcon::icon(dark ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"),
                                        AppTheme::current().textMain, 24));
    for (PasswordFieldBox *box : fields())
        box->setObscured(model.obscure());

    const QString password = m_password->edit()->text();
    // The meter shows only while a master password is being created and the field is not empty.
    m_strength->setVisible(create && !password.isEmpty());
    if (create && !password.isEmpty()) {
        const int strength = model.strengthOf(password);
        const QString labels[] = {loc->passwordStrengthWeak(), loc->passwordStrengthFair(), loc->passwordStrengthGood(),
                                  loc->passwordStrengthStrong()};
        // The rater's value indexes four labels, and qBound keeps it in range. A value of 5 picks
        // the Strong label, and -1 picks the Weak one.
        m_strength->setStrength(strength, labels[qBound(0, strength, 3)]);
    }
    // The confirmation icon takes one fixed colour while passwordsMatch() holds, and otherwise a
    // colour that depends on the theme.
    if (m_confirm)
        m_confirm->setIcon(QStringLiteral("check_circle_outline"),
                           passwordsMatch() ? QColor(0xFF10B981u) : (dark ? QColor(0xFF7DD3FCu) : AppTheme::primary));

    QString error;
    switch (model.error()) {
    case AuthScreenModel::Error::none:
        break;
    case AuthScreenModel::Error::emptyPassword:
        error = loc->emptyPasswordError();
        break;
    case AuthScreenModel::Error::passwordsDoNotMatch:
        error = loc->passwordsDoNotMatchError();
        break;
    case AuthScreenModel::Error::incorrectPassword:
        error = loc->incorrectPasswordError();
        break;
    case AuthScreenModel::Error::biometricFailed:
        error = loc->biometricFailedOrCancelled();
        break;
    // Only a general failure shows text from the model: the AccessErrors sentence that the model
    // stored. Every other case uses a catalogue string.
    case AuthScreenModel::Error::failure:
        error = model.errorDetail();
        break;
    }
    m_error->setMessage(error);

    // During a cooldown the button reads like "<incorrect-password text> (12s)" and shows the
    // timer icon. Its seconds drop as the model emits changed on each tick. Whether the button is
    // enabled always follows model.canSubmit().
    const bool cooldown = model.cooldownSeconds() > 0;
    m_mainButton->setEnabled(model.canSubmit());
    m_mainButton->setCooldownLook(cooldown);
    if (cooldown)
        m_mainButton->setText(
            QStringLiteral("%1 (%2s)").arg(loc->incorrectPasswordError()).arg(model.cooldownSeconds()));
    else
        m_mainButton->setText(create ? loc->createVaultButton() : loc->unlockVaultButton());
    QString icon = create ? QStringLiteral("lock") : QStringLiteral("lock_open");
    if (cooldown)
        icon = QStringLiteral("timer");
    // While the key work runs, a small ring turns in the icon's place.
    m_mainButton->setBusy(model.isLoading());
    m_mainButton->setIconName(icon);
    // While the reader waits the screen says so, and the button cancels the check.
    const bool waiting = model.biometricInProgress();
    // The biometric button shows only on the unlock screen with biometrics enabled; the hint shows
    // only under the same rule and only while the check waits.
    m_biometricButton->setVisible(!create && model.biometricEnabled());
    m_biometricButton->setText(waiting ? loc->cancel() : loc->biometricLogin());
    m_biometricHint->setText(loc->touchFingerprintReader());
    m_biometricHint->setVisible(!create && model.biometricEnabled() && waiting);
}

void AuthScreen::submit()
{
    // Both texts go to the model untrimmed. On the unlock screen the confirmation is an empty
    // QString, which the model reads only in create mode.
    m_model->submit(m_password->edit()->text(), m_confirm ? m_confirm->edit()->text() : QString());
}

void AuthScreen::chooseLanguage(const QString &code)
{
    // The coroutine outlives this call; the QPointer lets the code after the await find out
    // whether the screen is still there.
    QPointer<AuthScreen> self(this);
    [](QPointer<AuthScreen> screen, QString chosen) -> QCoro::Task<void> {
        try {
            co_await screen->m_providers.locale().setLocale(chosen);
        } catch (...) {
            if (screen) {
                screen->m_language->setCurrentCode(screen->m_providers.locale().state());
                if (SnackBarHost *snack = SnackBarHost::of(screen))
                    snack->show(AccessErrors::settingNotSaved());
            }
        }
    }(self, code);
}

void AuthScreen::toggleTheme()
{
    QPointer<AuthScreen> self(this);
    // The next mode comes from the current look: dark goes to light, and anything else goes to
    // dark.
    const ThemeMode next = AppTheme::isDark() ? ThemeMode::light : ThemeMode::dark;
    [](QPointer<AuthScreen> screen, ThemeMode mode) -> QCoro::Task<void> {
        try {
            co_await screen->m_providers.theme().setTheme(mode);
        } catch (...) {
            if (screen)
                if (SnackBarHost *snack = SnackBarHost::of(screen))
                    snack->show(AccessErrors::settingNotSaved());
        }
    }(self, next);
}

void AuthScreen::openForgotPassword()
{
    Navigator *navigator = Navigator::of(this);
    // Nothing happens without a Navigator above this widget or a forgot-password factory; the
    // pushed page gets the providers and no parent.
    if (!navigator || !m_providers.forgotPasswordPage)
        return;
    navigator->push(m_providers.forgotPasswordPage(m_providers, nullptr));
}

QCoro::Task<std::optional<bool>> AuthScreen::askWeakPassword()
{
    OverlayHost *overlay = OverlayHost::of(this);
    const AppLocalizations *loc = AppLocalizations::of(this);
    // Without an overlay or a catalogue this returns nullopt at once; the model goes on only on an
    // explicit true.
    if (!overlay || !loc)
        co_return std::nullopt;
    // Answer is a child of the screen; the guard lets the dialog callback and the cleanup skip it
    // once the screen has deleted it.
    auto *answer = new Answer(this);
    QPointer<Answer> guard(answer);
    // Choosing a stronger password answers false, and using the password anyway answers true.
    overlay->showDialog(loc->weakMasterPasswordTitle(), loc->weakMasterPasswordMessage(),
                        {{loc->chooseStrongerPassword(), false}, {loc->useAnyway(), true}},
                        [guard](std::optional<QVariant> result) {
                            if (guard)
                                emit guard->given(result ? std::optional<bool>(result->toBool()) : std::nullopt);
                        });
    // Suspends until the first given() emission.
    const std::optional<bool> result = co_await qCoro(answer, &Answer::given);
    if (guard)
        answer->deleteLater();
    co_return result;
}

#include "AuthScreen.moc"
