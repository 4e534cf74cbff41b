/*
 * Builds one settings row from a coloured icon tile, a title, a subtitle that hides when empty and
 * an optional trailing control. It emits activated for Return, Enter, Space or a left click
 * released over the row. Title and subtitle are stored with a paragraph-direction mark for the
 * layout, and the accessors strip it again, so callers get the plain text.
 */
#include "features/settings/SettingsRow.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/ParagraphDirection.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

SettingsRow::SettingsRow(const QString &icon, const QColor &color, const QString &title, const QString &subtitle,
                         QWidget *trailing, QWidget *parent)
    : QFrame(parent)
{
    // The row itself takes tab and click focus, since keyPressEvent only sees keys while the row
    // has focus.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setObjectName(QStringLiteral("settingsRow"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(16);

    auto *mark = new QLabel(this);
    mark->setFixedSize(38, 38);
    mark->setAlignment(Qt::AlignCenter);
    // Drawn at the screen's pixel ratio so the icon stays sharp on high-density displays.
    mark->setPixmap(MaterialIcon::pixmap(icon, 20, Qt::white, devicePixelRatioF()));
    mark->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;").arg(AppTheme::css(color)));
    const AppTheme::Shadow glow = AppTheme::categoryGlow(color);
    auto *shadow = new QGraphicsDropShadowEffect(mark);
    shadow->setColor(glow.color);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    mark->setGraphicsEffect(shadow);
    layout->addWidget(mark, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(ParagraphDirection::forLayout(title, layoutDirection()), this);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    texts->addWidget(m_title);
    m_subtitle = new QLabel(ParagraphDirection::forLayout(subtitle, layoutDirection()), this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::current().textSecondary)));
    // Hidden when empty, so a row without a subtitle shows no empty line under its title.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    // Stretch 1 gives the texts the spare width and keeps the trailing control at the far edge.
    layout->addLayout(texts, 1);
    if (trailing) {
        // Reparented so the row owns the control and deletes it with itself.
        trailing->setParent(this);
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
        // Tab stops at the row, which stands for its control (Enter or Space works it).
        trailing->setFocusPolicy(Qt::NoFocus);
    }
}

QString SettingsRow::title() const
{
    return ParagraphDirection::withoutMark(m_title->text());
}

QString SettingsRow::subtitle() const
{
    return ParagraphDirection::withoutMark(m_subtitle->text());
}

void SettingsRow::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad Enter are separate keys; both of them, and Space, activate the row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        event->accept();
        return;
    }
    // Any other key goes on to the base class.
    QFrame::keyPressEvent(event);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release still inside the row counts, so pressing and then dragging off cancels the
    // activation.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated();
    QFrame::mouseReleaseEvent(event);
}
