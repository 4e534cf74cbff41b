#include "ui/SnackBar.h"

#include "ui/AppTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace {

// Lays the text out in lines of the width and gives its height and widest line.
QSizeF layOut(QTextLayout &layout, const QString &text, const QFont &font, qreal width, Qt::LayoutDirection direction)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option(Qt::AlignLeading | Qt::AlignAbsolute);
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

} // namespace

SnackBar::SnackBar(const QString &message, QWidget *parent, Tone tone)
    : QWidget(parent), m_message(message), m_tone(tone)
{
    setObjectName(QStringLiteral("SnackBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(message);
}

QColor SnackBar::fillFor(Tone tone, const AppTheme::Colors &colors)
{
    switch (tone) {
    case Tone::success:
        return AppTheme::success;
    case Tone::warning:
        return AppTheme::warning;
    case Tone::error:
        return AppTheme::error;
    case Tone::plain:
        break;
    }
    return colors.inverseSurface;
}

QColor SnackBar::inkFor(Tone tone, const AppTheme::Colors &colors)
{
    return AppTheme::readableInk(fillFor(tone, colors));
}

QFont SnackBar::textFont() const
{
    // Measured and drawn in the font the bar has once polished: the language's face (a wider
    // Nastaliq, say) arrives with the polish, and a bar measured before it wrapped its text.
    ensurePolished();
    QFont font = this->font();
    font.setPixelSize(14);
    return font;
}

int SnackBar::widthFor(int areaWidth) const
{
    const int widest = qMax(0, qMin(areaWidth - 32, 560));
    QTextLayout layout;
    const QSizeF wide = layOut(layout, m_message, textFont(), widest - 2 * kPaddingX, layoutDirection());
    // Room to spare beyond the natural width: a face's glyphs can advance a few pixels further
    // once they are loaded for drawing (Noto Nastaliq Urdu's do), and a line measured before
    // that wrapped when the bar drew it. A width that breaks the text into more lines than the
    // widest bar does is not taken.
    constexpr int kSpare = 8;
    const int fitted = qMin(widest, int(std::ceil(wide.width())) + kSpare + 2 * kPaddingX);
    const QSizeF narrow = layOut(layout, m_message, textFont(), fitted - 2 * kPaddingX, layoutDirection());
    return narrow.height() > wide.height() ? widest : fitted;
}

int SnackBar::heightForWidth(int width) const
{
    QTextLayout layout;
    const QSizeF text = layOut(layout, m_message, textFont(), width - 2 * kPaddingX, layoutDirection());
    return int(std::ceil(text.height())) + 2 * kPaddingY;
}

QRectF SnackBar::textRectFor(int width) const
{
    QTextLayout layout;
    const QSizeF text = layOut(layout, m_message, textFont(), width - 2 * kPaddingX, layoutDirection());
    return {QPointF(kPaddingX, kPaddingY), QSizeF(width - 2 * kPaddingX, text.height())};
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme::Colors &c = AppTheme::current();
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(card, fillFor(m_tone, c));
    QTextLayout layout;
    const QRectF box = textRectFor(width());
    layOut(layout, m_message, textFont(), box.width(), layoutDirection());
    painter.setPen(inkFor(m_tone, c));
    layout.draw(&painter, box.topLeft());
}
