#include "features/editor/CategoryTile.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QPainter>
#include <QPainterPath>

CategoryTile::CategoryTile(const CategoryPreset &preset, const QString &title, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_preset(preset), m_selected(selected)
{
    setObjectName(QStringLiteral("CategoryTile"));
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CategoryTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus() || underMouse())
        painter.fillRect(rect(), AppTheme::withAlpha(AppTheme::primary, 0.06));
    const QColor color = QColor::fromRgba(m_preset.color);
    const QRectF square(16, (height() - 40) / 2.0, 40, 40);
    // The category glow, drawn as soft rings under the square.
    for (int i = 4; i >= 1; --i) {
        QPainterPath glow;
        glow.addRoundedRect(square.adjusted(-i * 1.5, -i * 1.5 + 3, i * 1.5, i * 1.5 + 3), 12 + i, 12 + i);
        painter.fillPath(glow, AppTheme::withAlpha(color, 0.05));
    }
    QPainterPath path;
    path.addRoundedRect(square, 12, 12);
    painter.fillPath(path, color);
    painter.drawPixmap(QPointF(square.x() + 9, square.y() + 9),
                       MaterialIcon::pixmap(m_preset.icon.name, 22, Qt::white, devicePixelRatioF()));
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(AppTheme::current().textMain);
    painter.drawText(QRect(68, 0, width() - 68 - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_selected)
        painter.drawPixmap(
            width() - 40, (height() - 24) / 2,
            MaterialIcon::pixmap(QStringLiteral("check_circle"), 24, AppTheme::primary, devicePixelRatioF()));
}
