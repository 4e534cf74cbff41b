/*
 * Paints one stat card by hand: a rounded card pixmap as the background, then an icon and a number
 * in the card's colour, and a centred label in the secondary text colour. The two text sizes are
 * measured lazily and cached. sizeHint() and parts() both read those cached sizes, and parts()
 * recomputes the rectangles from the widget's current rect on every paint. changeEvent() clears
 * the cache on a font or style change, so the next size query measures again.
 */
#include "features/health/VaultHealthStatCard.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/RoundedCardPixmap.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kBorder = 1;
constexpr int kSideMargin = 8;
constexpr int kEndMargin = 12;
constexpr int kSpacing = 4;
constexpr int kIconSize = 22;
constexpr int kCornerRadius = 20;

// The size a one-line text label asks for.
QSize textSize(const QFont &font, const QString &text)
{
    // The 2000 by 2000 box only bounds the measurement; without a word-wrap flag the text stays on
    // one line, so this is the text's own size.
    return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, text).size();
}

int textFlags(Qt::Alignment alignment, const QString &text)
{
    // The direction comes from the text itself rather than the widget, so a right-to-left label
    // draws right-to-left inside a left-to-right interface.
    return int(alignment) | (text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
}

} // namespace

VaultHealthStatCard::VaultHealthStatCard(const QColor &color, const QString &iconName, const QString &number,
                                         const QString &label, QWidget *parent)
    : QWidget(parent), m_color(color), m_iconName(iconName), m_number(number), m_label(label)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QFont VaultHealthStatCard::numberFont() const
{
    QFont font = this->font();
    font.setPixelSize(20);
    font.setBold(true);
    return font;
}

QFont VaultHealthStatCard::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    return font;
}

QSize VaultHealthStatCard::numberSize() const
{
    // A default, invalid QSize marks the cache as empty; changeEvent() resets it to that.
    if (!m_numberSize.isValid())
        m_numberSize = textSize(numberFont(), m_number);
    return m_numberSize;
}

QSize VaultHealthStatCard::labelSize() const
{
    if (!m_labelSize.isValid())
        m_labelSize = textSize(labelFont(), m_label);
    return m_labelSize;
}

QSize VaultHealthStatCard::sizeHint() const
{
    const QSize number = numberSize();
    const QSize label = labelSize();
    // Example: a number 30 wide and a label 50 wide give 50 + 2 * (1 + 8) = 68; the height adds 2
    // * (1 + 12) = 26 to the stacked column.
    const int width = qMax(kIconSize, qMax(number.width(), label.width()));
    const int height = kIconSize + kSpacing + number.height() + kSpacing + label.height();
    return QSize(width + 2 * (kBorder + kSideMargin), height + 2 * (kBorder + kEndMargin));
}

VaultHealthStatCard::Parts VaultHealthStatCard::parts() const
{
    const QRect content =
        rect().adjusted(kBorder + kSideMargin, kBorder + kEndMargin, -(kBorder + kSideMargin), -(kBorder + kEndMargin));
    const QSize number = numberSize();
    const int labelHeight = labelSize().height();
    // Centred as a layout centres a widget of its own size: on whole pixels, rounded down.
    const auto centred = [&content](int width, int top, int height) {
        // Example: with content 60 wide and the 22-pixel icon, the icon starts 19 pixels in.
        return QRect(content.left() + (content.width() - width) / 2, top, width, height);
    };
    Parts parts;
    parts.icon = centred(kIconSize, content.top(), kIconSize);
    // QRect::bottom() is top + height - 1, so the + 1 is needed to start exactly 4 pixels below
    // the icon.
    parts.number = centred(number.width(), parts.icon.bottom() + 1 + kSpacing, number.height());
    // The label spans the whole content width; paintEvent's AlignCenter centres the text within
    // it.
    parts.label = QRect(content.left(), parts.number.bottom() + 1 + kSpacing, content.width(), labelHeight);
    return parts;
}

void VaultHealthStatCard::paintEvent(QPaintEvent *)
{
    const AppTheme::Colors &colors = AppTheme::current();
    QPainter painter(this);
    const qreal dpr = painter.device()->devicePixelRatioF();
    painter.drawPixmap(0, 0, roundedCardPixmap(size(), colors.card, colors.cardBorder, kCornerRadius, dpr));
    const Parts at = parts();
    painter.drawPixmap(at.icon.topLeft(), MaterialIcon::pixmap(m_iconName, kIconSize, m_color, dpr));
    painter.setFont(numberFont());
    painter.setPen(m_color);
    painter.drawText(at.number, textFlags(Qt::AlignLeft | Qt::AlignVCenter, m_number), m_number);
    painter.setFont(labelFont());
    painter.setPen(colors.textSecondary);
    painter.drawText(at.label, textFlags(Qt::AlignCenter, m_label), m_label);
}

void VaultHealthStatCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // updateGeometry() makes the layout ask sizeHint() again, now in the new font.
        m_numberSize = m_labelSize = QSize();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
