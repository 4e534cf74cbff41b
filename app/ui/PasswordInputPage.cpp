/*
 * A navigator page that asks for a password, with an optional confirmation field, and returns the
 * result through the navigator's close. push builds the page and wraps the caller's callback,
 * turning a string result into the password and anything else into none. submit checks the fields
 * when confirmation is required and either shows errors under them or calls finish; the close
 * button and Escape call finish with no result. finish acts once: it blanks both fields, then
 * closes the page in the navigator, and the destructor blanks them again.
 */
#include "ui/PasswordInputPage.h"

#include "l10n/AppLocalizations.h"
#include "l10n/ToolkitLabels.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/Navigator.h"
#include "ui/PasswordFieldBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void overwrite(QLineEdit *edit)
{
    // Replace the text by as many blanks first, so the field's own buffer no longer holds it.
    edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
    edit->clear();
}

} // namespace

PasswordInputPage::PasswordInputPage(QString title, QString message, bool requireConfirmation, QWidget *parent)
    : QWidget(parent), m_requireConfirmation(requireConfirmation)
{
    setObjectName(QStringLiteral("Page"));
    setAttribute(Qt::WA_StyledBackground);
    // The page is not yet in a window, so localizations are looked up from the parent; each text
    // falls back to empty when none are found.
    const AppLocalizations *l = AppLocalizations::of(parent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buildTitleBar(title, parent));
    layout->addWidget(buildBody(message, l), 1);
    connectFields();
}

QHBoxLayout *PasswordInputPage::buildTitleBar(const QString &title, QWidget *parent)
{
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("IconButton"));
    m_close->setIcon(MaterialIcon::icon(QStringLiteral("close"), AppTheme::current().textMain, 24));
    m_close->setIconSize(QSize(24, 24));
    m_close->setToolTip(ToolkitLabels::closeButtonTooltip(parent));
    connect(m_close, &QToolButton::clicked, this, &PasswordInputPage::close);
    bar->addWidget(m_close);
    auto *titleLabel = new QLabel(title, this);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    bar->addWidget(titleLabel, 1);
    return bar;
}

QScrollArea *PasswordInputPage::buildBody(const QString &message, const AppLocalizations *l)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("PasswordPageBody"));
    body->setStyleSheet(QStringLiteral("QWidget#PasswordPageBody { background: transparent; }"));
    // With the viewport and the body transparent, the page's own styled background shows behind
    // the scrolling content.
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *messageLabel = new QLabel(message, body);
    messageLabel->setWordWrap(true);
    QFont messageFont = messageLabel->font();
    messageFont.setPixelSize(16);
    messageLabel->setFont(messageFont);
    column->addWidget(messageLabel);

    auto makeError = [body] {
        auto *label = new QLabel(body);
        label->setProperty("role", QStringLiteral("error"));
        label->hide();
        return label;
    };
    // Each field's label stays above it while the user types (a placeholder would vanish).
    auto makeField = [body, column](const QString &label, bool secret, QLabel **caption) {
        // Both fields get the lock icon; only the first has the eye button, yet setObscured later
        // switches the confirmation field's echo mode as well.
        auto *field = new PasswordFieldBox(QStringLiteral("lock_outline"), secret, body);
        *caption = new QLabel(label, body);
        (*caption)->setObjectName(QStringLiteral("FieldLabel"));
        (*caption)->setProperty("role", QStringLiteral("secondary"));
        (*caption)->setBuddy(field->edit());
        // The caption doubles as the edit's accessible name, and as its buddy it moves the focus
        // into the edit.
        field->edit()->setAccessibleName(label);
        column->addWidget(*caption);
        column->addWidget(field);
        return field;
    };
    m_password = makeField(l ? l->password() : QString(), true, &m_passwordLabel);
    if (l)
        m_password->setToggleTooltips(l->uiShowPassword(), l->uiHidePassword());
    m_passwordError = makeError();
    column->addWidget(m_passwordError);
    m_confirm = makeField(l ? l->ui2ConfirmPassword() : QString(), false, &m_confirmLabel);
    m_confirmError = makeError();
    column->addWidget(m_confirmError);
    // The confirmation field and its label are always built and only hidden, so connectFields and
    // wipeFields can use them in every case.
    m_confirm->setVisible(m_requireConfirmation);
    m_confirmLabel->setVisible(m_requireConfirmation);

    m_continue = new QPushButton(l ? l->settingsContinue() : QString(), body);
    m_continue->setObjectName(QStringLiteral("PrimaryButton"));
    m_continue->setMinimumHeight(48);
    connect(m_continue, &QPushButton::clicked, this, &PasswordInputPage::submit);
    column->addWidget(m_continue);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

void PasswordInputPage::connectFields()
{
    for (QLineEdit *edit : {m_password->edit(), m_confirm->edit()}) {
        // These hints ask the input method not to predict, capitalise or keep the typed text; with
        // no context menu, neither field offers its copy and paste menu.
        edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                  Qt::ImhHiddenText);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
    }
    connect(m_password, &PasswordFieldBox::toggleRequested, this, [this] { setObscured(!m_obscure); });
    // Typing in a field hides only that field's error.
    connect(m_password->edit(), &QLineEdit::textEdited, this, [this] { m_passwordError->hide(); });
    connect(m_confirm->edit(), &QLineEdit::textEdited, this, [this] { m_confirmError->hide(); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] {
        if (m_requireConfirmation)
            m_confirm->edit()->setFocus();
        else
            submit();
    });
    connect(m_confirm->edit(), &QLineEdit::returnPressed, this, &PasswordInputPage::submit);
    // Tab goes from one field to the next, as Return does; the eye button comes after them.
    if (m_requireConfirmation)
        QWidget::setTabOrder(m_password->edit(), m_confirm->edit());
    // Both fields start obscured; the eye button on the first field switches both together.
    setObscured(true);
    // Escape is the back action: it leaves without a result.
    auto *back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(back, &QShortcut::activated, this, &PasswordInputPage::close);
}

PasswordInputPage::~PasswordInputPage()
{
    // Blanks the fields even when the page goes away without finish having run.
    wipeFields();
}

PasswordInputPage *PasswordInputPage::push(QWidget *context, const QString &title, const QString &message,
                                           bool requireConfirmation, Done done)
{
    Navigator *navigator = Navigator::of(context);
    // Without a navigator above the context no page is made, and the callback is still called,
    // with none.
    if (!navigator) {
        if (done)
            done(std::nullopt);
        return nullptr;
    }
    auto *page = new PasswordInputPage(title, message, requireConfirmation, context);
    navigator->push(page, [done](std::optional<QVariant> result) {
        if (!done)
            return;
        // Only a string counts as a password: an empty string is passed on as one, while a missing
        // or differently typed result gives none.
        if (result && result->typeId() == QMetaType::QString) {
            QString password = result->toString();
            *result = QVariant();
            done(std::move(password));
        } else {
            done(std::nullopt);
        }
    });
    return page;
}

QString PasswordInputPage::passwordError() const
{
    // An error counts only while its label is shown; a hidden label's old text reads as empty.
    return !m_passwordError->isHidden() ? m_passwordError->text() : QString();
}

QString PasswordInputPage::confirmError() const
{
    return !m_confirmError->isHidden() ? m_confirmError->text() : QString();
}

void PasswordInputPage::setObscured(bool obscured)
{
    m_obscure = obscured;
    m_password->setObscured(obscured);
    m_confirm->setObscured(obscured);
}

void PasswordInputPage::submit()
{
    // Once finish has run, Return or Continue sends nothing more.
    if (m_finished)
        return;
    const QString password = m_password->edit()->text();
    // Without confirmation any text, even an empty one, is the result.
    if (!m_requireConfirmation) {
        finish(password);
        return;
    }
    const AppLocalizations *l = AppLocalizations::of(this);
    std::optional<QString> passwordError, confirmError;
    // Example: with both fields empty only the empty-password error shows; with "abc" against
    // "abd" only the mismatch shows, under the confirmation field.
    if (password.isEmpty())
        passwordError = l ? l->emptyPasswordError() : QString();
    else if (m_confirm->edit()->text() != password)
        confirmError = l ? l->passwordsDoNotMatchError() : QString();
    if (passwordError || confirmError) {
        // Both labels are set on every failed submit, so an error from an earlier attempt that no
        // longer applies is hidden again.
        m_passwordError->setText(passwordError.value_or(QString()));
        m_passwordError->setHidden(!passwordError);
        m_confirmError->setText(confirmError.value_or(QString()));
        m_confirmError->setHidden(!confirmError);
        return;
    }
    finish(password);
}

void PasswordInputPage::close()
{
    finish(std::nullopt);
}

void PasswordInputPage::finish(std::optional<QString> result)
{
    if (m_finished)
        return;
    // The flag is set before the fields are wiped and the navigator is called, so any submit or
    // close that arrives meanwhile returns at once.
    m_finished = true;
    wipeFields();
    // Pages pushed above this one stay where they are.
    if (Navigator *navigator = Navigator::of(this))
        navigator->close(this, result ? std::optional<QVariant>(*result) : std::nullopt);
}

void PasswordInputPage::wipeFields()
{
    overwrite(m_password->edit());
    overwrite(m_confirm->edit());
}

void PasswordInputPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The focus arrives shortly after the page is on screen.
    QPointer<PasswordInputPage> self(this);
    // The guarded pointer and the visibility check skip the focus call when the page was deleted
    // or hidden during the 100 ms.
    QTimer::singleShot(100, this, [self] {
        if (self && self->isVisible())
            self->m_password->edit()->setFocus();
    });
}
