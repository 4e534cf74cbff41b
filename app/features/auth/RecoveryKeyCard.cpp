/*
 * Builds a clickable card around one label that holds the key, with a hint row of a touch icon and
 * localisable text beneath it. The card starts concealed: setRevealed(false) puts a blur on the
 * key label and shows the hint. A left press while concealed emits tapped, and the owner decides
 * whether to call setRevealed(true), which drops the blur, hides the hint and resets the cursor.
 */
#include "features/auth/RecoveryKeyCard.h"

#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

RecoveryKeyCard::RecoveryKeyCard(const QString &key, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("RecoveryKeyCard"));
    setStyleSheet(
        QStringLiteral("QFrame#RecoveryKeyCard { background: %1; border: 2px solid %2; border-radius: 12px; }")
            .arg(AppTheme::css(AppTheme::current().card), AppTheme::css(AppTheme::withAlpha(AppTheme::primary, 0.5))));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 22, 16, 18);
    column->setSpacing(12);
    m_key = new QLabel(key, this);
    m_key->setObjectName(QStringLiteral("RecoveryKeyText"));
    QFont font = AppFonts::monospace(24, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_key->setFont(font);
    m_key->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::primary)));
    m_key->setAlignment(Qt::AlignCenter);
    // Kept left-to-right so the key's characters stay in their order inside a right-to-left
    // layout.
    m_key->setLayoutDirection(Qt::LeftToRight);
    m_key->setWordWrap(true);
    // Selection is off in both states, so the key can't be selected from the card; copying goes
    // through the screen's copy button instead.
    m_key->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(m_key);
    m_hintRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_hintRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto *touch = new QLabel(m_hintRow);
    touch->setPixmap(MaterialIcon::pixmap(QStringLiteral("touch_app"), 18, AppTheme::current().hint));
    row->addWidget(touch);
    m_hint = new QLabel(m_hintRow);
    m_hint->setProperty("role", QStringLiteral("secondary"));
    row->addWidget(m_hint);
    row->addStretch();
    column->addWidget(m_hintRow);
    setRevealed(false);
}

void RecoveryKeyCard::setRevealed(bool revealed)
{
    m_revealed = revealed;
    if (revealed) {
        m_key->setGraphicsEffect(nullptr);
    } else {
        // A fresh effect is made on each call because setGraphicsEffect takes ownership and
        // deletes the effect it replaces, so repeated calls don't pile up effects.
        auto *blur = new QGraphicsBlurEffect(m_key);
        blur->setBlurRadius(16);
        blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
        m_key->setGraphicsEffect(blur);
    }
    m_hintRow->setVisible(!revealed);
    setCursor(revealed ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void RecoveryKeyCard::setHint(const QString &text)
{
    m_hint->setText(text);
}

void RecoveryKeyCard::mousePressEvent(QMouseEvent *event)
{
    // Only the concealed card signals. Once it is revealed, presses still reach QFrame but nothing
    // is emitted.
    if (!m_revealed && event->button() == Qt::LeftButton)
        emit tapped();
    QFrame::mousePressEvent(event);
}
