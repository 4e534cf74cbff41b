#include "features/health/VaultHealthFindingList.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/MirroredIcon.h"
#include "ui/RoundedCardPixmap.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <utility>

VaultHealthFindingList::VaultHealthFindingList(QList<VaultHealthEntry> entries, QWidget *parent)
    : QWidget(parent), m_entries(std::move(entries))
{
    // Read once, in order: placing the sections then looks at one byte per row rather than at
    // the entries, which the sections name out of order.
    m_withUsername.reserve(size_t(m_entries.size()));
    for (const VaultHealthEntry &entry : std::as_const(m_entries))
        m_withUsername.push_back(entry.username.isEmpty() ? 0 : 1);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VaultHealthFindingList::setSections(QList<Section> sections)
{
    m_sections.clear();
    for (Section &section : sections)
        if (!section.entries.isEmpty())
            m_sections << std::move(section);
    m_lines.clear();
    m_rowLines.clear();
    size_t rows = 0;
    for (const Section &section : std::as_const(m_sections))
        rows += size_t(section.entries.size());
    m_lines.reserve(rows + size_t(m_sections.size()));
    m_rowLines.reserve(rows);
    int top = 0;
    for (int s = 0; s < m_sections.size(); ++s) {
        const Section &section = m_sections.at(s);
        m_lines.push_back({top, kSectionGap + kHeadingHeight + kRowGap, s, -1});
        top += m_lines.back().height;
        const qsizetype *entries = section.entries.constData();
        for (int r = 0; r < section.entries.size(); ++r) {
            const int height = (m_withUsername[size_t(entries[r])] ? kRowHeightWithUsername : kRowHeight) + kRowGap;
            m_rowLines.push_back(int(m_lines.size()));
            m_lines.push_back({top, height, s, r});
            top += height;
        }
    }
    m_rowCount = int(m_rowLines.size());
    m_hoverLine = m_pressedLine = -1;
    m_height = top;
    setFixedHeight(m_height);
    updateGeometry();
    update();
}

QStringList VaultHealthFindingList::headings() const
{
    QStringList headings;
    for (const Section &section : m_sections)
        headings << section.heading;
    return headings;
}

QRect VaultHealthFindingList::rowRect(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return {};
    const Line &line = m_lines[size_t(m_rowLines[size_t(row)])];
    return QRect(0, line.top, width(), line.height - kRowGap);
}

int VaultHealthFindingList::lineAt(int y) const
{
    if (m_lines.empty() || y < 0 || y >= m_height)
        return -1;
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), y,
                                        [](int value, const Line &line) { return value < line.top; });
    return int(after - m_lines.begin()) - 1;
}

qsizetype VaultHealthFindingList::entryAt(const QPoint &pos) const
{
    const int index = lineAt(pos.y());
    if (index < 0)
        return -1;
    const Line &line = m_lines[size_t(index)];
    // The gap below a row and the headings are no row.
    if (line.row < 0 || pos.y() >= line.top + line.height - kRowGap || pos.x() < 0 || pos.x() >= width())
        return -1;
    return m_sections.at(line.section).entries.at(line.row);
}

void VaultHealthFindingList::mousePressEvent(QMouseEvent *event)
{
    m_pressedLine = event->button() == Qt::LeftButton && entryAt(event->position().toPoint()) >= 0
                        ? lineAt(event->position().toPoint().y())
                        : -1;
}

void VaultHealthFindingList::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int pressed = m_pressedLine;
    m_pressedLine = -1;
    if (event->button() != Qt::LeftButton || pressed < 0 || lineAt(pos.y()) != pressed)
        return;
    const qsizetype entry = entryAt(pos);
    if (entry >= 0)
        emit entryChosen(entry);
}

void VaultHealthFindingList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int hover = entryAt(pos) >= 0 ? lineAt(pos.y()) : -1;
    if (hover == m_hoverLine)
        return;
    const auto lineRect = [this](int index) {
        return index < 0 ? QRect() : QRect(0, m_lines[size_t(index)].top, width(), m_lines[size_t(index)].height);
    };
    update(lineRect(m_hoverLine));
    m_hoverLine = hover;
    update(lineRect(m_hoverLine));
    if (hover >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void VaultHealthFindingList::leaveEvent(QEvent *)
{
    if (m_hoverLine < 0)
        return;
    update(QRect(0, m_lines[size_t(m_hoverLine)].top, width(), m_lines[size_t(m_hoverLine)].height));
    m_hoverLine = -1;
}

void VaultHealthFindingList::paintEvent(QPaintEvent *event)
{
    const QRect exposed = event->rect();
    int index = std::max(0, lineAt(exposed.top()));
    if (m_lines.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const AppTheme::Colors &colors = AppTheme::current();
    for (; index < int(m_lines.size()) && m_lines[size_t(index)].top <= exposed.bottom(); ++index) {
        const Line &line = m_lines[size_t(index)];
        if (line.row < 0) {
            QFont font = this->font();
            font.setPixelSize(15);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(m_sections.at(line.section).color);
            m_texts.draw(painter, QRect(0, line.top + kSectionGap, width(), kHeadingHeight), rtl,
                         m_sections.at(line.section).heading);
            continue;
        }
        QColor fill = colors.card;
        if (index == m_hoverLine)
            fill = colors.dark ? fill.lighter(115) : fill.darker(102);
        const QRectF card(0.5, line.top + 0.5, width() - 1.0, line.height - kRowGap - 1.0);
        painter.drawPixmap(QPoint(0, line.top),
                           roundedCardPixmap(QSize(width(), line.height - kRowGap), fill, colors.cardBorder, 14,
                                             painter.device()->devicePixelRatioF()));
        paintRow(painter, line, card.toAlignedRect());
    }
}

void VaultHealthFindingList::paintRow(QPainter &painter, const Line &line, const QRect &card)
{
    const Section &section = m_sections.at(line.section);
    const VaultHealthEntry &entry = m_entries.at(section.entries.at(line.row));
    const QString &badgeText = section.badges.isEmpty() ? section.badge : section.badges.value(line.row);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const AppTheme::Colors &colors = AppTheme::current();
    // Laid out left to right, then mirrored for a right-to-left language.
    const auto place = [&](const QRect &rect) { return QStyle::visualRect(layoutDirection(), card, rect); };
    const QRect chevron(card.right() - 10 - 20 + 1, card.center().y() - 10, 20, 20);
    QFont badgeFont = font();
    badgeFont.setPixelSize(11);
    badgeFont.setBold(true);
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badgeText) + 16;
    const QRect badge(chevron.left() - 6 - badgeWidth, card.center().y() - 10, badgeWidth, 20);
    const int textLeft = card.left() + 14;
    const int textWidth = badge.left() - 10 - textLeft;
    const bool withUsername = !entry.username.isEmpty();
    const int titleTop = card.top() + 10;

    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(colors.textMain);
    const QRect titleRect =
        withUsername ? QRect(textLeft, titleTop, textWidth, 20) : QRect(textLeft, card.top(), textWidth, card.height());
    m_texts.draw(painter, place(titleRect), rtl, entry.item.title);
    if (withUsername) {
        QFont userFont = font();
        userFont.setPixelSize(12);
        painter.setFont(userFont);
        painter.setPen(colors.textSecondary);
        m_texts.draw(painter, place(QRect(textLeft, titleTop + 22, textWidth, 18)), rtl, entry.username);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withAlpha(section.color, 0.15));
    const QRect badgeRect = place(badge);
    painter.drawRoundedRect(badgeRect, 8, 8);
    painter.setFont(badgeFont);
    painter.setPen(section.color);
    painter.drawText(badgeRect, Qt::AlignCenter, badgeText);
    const QString chevronName =
        MirroredIcon::name(QStringLiteral("chevron_right"), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    painter.drawPixmap(place(chevron), MaterialIcon::pixmap(chevronName, 20, QColor(0xFF94A3B8u),
                                                            painter.device()->devicePixelRatioF()));
}
