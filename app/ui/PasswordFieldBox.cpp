/*
 * Builds a fixed-height frame holding an icon label, a left-to-right monospace line edit and, for
 * secrets only, a tool button that shows or hides the text. The frame watches the edit's focus to
 * restyle itself, and it sends left clicks anywhere on it to the edit. The button only emits
 * toggleRequested; the owner decides and calls setObscured, which switches the echo mode and
 * refreshes the button's icon, tooltip and accessible name.
 */
#include "ui/PasswordFieldBox.h"

#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

PasswordFieldBox::PasswordFieldBox(const QString &icon, bool secret, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FieldBox"));
    setFixedHeight(56);
    setCursor(Qt::IBeamCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(22, 22);
    row->addWidget(m_icon);
    m_edit = new QLineEdit(this);
    m_edit->setFont(AppFonts::monospace(16));
    // Secrets are typed left to right in every language.
    m_edit->setLayoutDirection(Qt::LeftToRight);
    // The filter lets the frame restyle itself whenever the edit gains or loses the focus.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    setIcon(icon, AppTheme::current().hint);
    if (secret) {
        // The placeholder is twelve bullets, so an empty secret field looks like an obscured one.
        m_edit->setPlaceholderText(QString(12, QChar(0x2022)));
        m_toggle = new QToolButton(this);
        m_toggle->setObjectName(QStringLiteral("IconButton"));
        m_toggle->setCursor(Qt::PointingHandCursor);
        m_toggle->setIconSize(QSize(20, 20));
        // Reached with Tab, where it shows its focus ring; a click leaves the focus in the field.
        m_toggle->setFocusPolicy(Qt::TabFocus);
        connect(m_toggle, &QToolButton::clicked, this, &PasswordFieldBox::toggleRequested);
        row->addWidget(m_toggle);
        // Starting obscured also gives the button its first icon; its tooltip and accessible name
        // stay empty until setToggleTooltips.
        setObscured(true);
    }
}

void PasswordFieldBox::setIcon(const QString &icon, const QColor &color)
{
    m_icon->setPixmap(MaterialIcon::pixmap(icon, 22, color, devicePixelRatioF()));
}

void PasswordFieldBox::setObscured(bool obscured)
{
    m_obscured = obscured;
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    refreshToggle();
}

void PasswordFieldBox::setToggleTooltips(const QString &show, const QString &hide)
{
    m_showTip = show;
    m_hideTip = hide;
    refreshToggle();
}

void PasswordFieldBox::refreshToggle()
{
    // A field made without secret has no button, so for it setObscured only changes the echo mode
    // and setToggleTooltips only stores the texts.
    if (!m_toggle)
        return;
    m_toggle->setIcon(MaterialIcon::icon(m_obscured ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                         AppTheme::current().hint, 20));
    m_toggle->setToolTip(m_obscured ? m_showTip : m_hideTip);
    m_toggle->setAccessibleName(m_obscured ? m_showTip : m_hideTip);
}

bool PasswordFieldBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // A dynamic property reaches the style sheet only once the selectors are evaluated again,
        // which is why unpolish and polish follow it.
        setProperty("focused", event->type() == QEvent::FocusIn);
        style()->unpolish(this);
        style()->polish(this);
    }
    return QFrame::eventFilter(watched, event);
}

void PasswordFieldBox::mousePressEvent(QMouseEvent *event)
{
    // The whole box is the field: a click on its padding or its icon puts the cursor in it.
    if (event->button() == Qt::LeftButton) {
        m_edit->setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}
