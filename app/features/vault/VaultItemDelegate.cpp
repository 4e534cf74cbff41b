/*
 * Paints each vault card row and computes the rectangles of its card, avatar and menu button from
 * the row rectangle and the layout direction alone. A row's model data holds only an index into
 * the screen model's entries, and painting reads the entry from there. The card grows with the
 * interface font, so both text lines always fit inside it.
 */
#include "features/vault/VaultItemDelegate.h"

#include "features/templates/TemplateLogo.h"
#include "features/vault/VaultListModel.h"
#include "features/vault/VaultScreenModel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "models/CategoryPresets.h"
#include "models/TemplateCategoryStyle.h"
#include "models/TemplateRepository.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/RoundedCardPixmap.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Padding above and below the two text lines, and the gap between them; with the font heights they
// set the card's minimum height.
constexpr int kCardTextPadding = 14;
constexpr int kCardLineGap = 2;

// The title and subtitle faces keep the given font's family and change only its pixel size (and
// boldness for the title), so cardHeight and paintTexts measure the same faces.
QFont cardTitleFont(const QFont &font)
{
    QFont title = font;
    title.setPixelSize(16);
    title.setBold(true);
    return title;
}

QFont cardSubtitleFont(const QFont &font)
{
    QFont subtitle = font;
    subtitle.setPixelSize(13);
    return subtitle;
}

} // namespace

VaultItemDelegate::VaultItemDelegate(const VaultScreenModel &state, QWidget *context, QObject *parent)
    : QStyledItemDelegate(parent), m_state(state), m_context(context)
{
}

QSize VaultItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The row is the card plus the gap below it; its width is whatever the view offers.
    return QSize(option.rect.width(), cardHeight(option.font) + kGap);
}

int VaultItemDelegate::cardHeight(const QFont &font)
{
    const int lines =
        QFontMetrics(cardTitleFont(font)).height() + kCardLineGap + QFontMetrics(cardSubtitleFont(font)).height();
    // kCardHeight is the floor, and a larger font raises it: a title face 21 px high and a
    // subtitle face 17 px high need 21+2+17+28 = 68.
    return qMax(kCardHeight, lines + 2 * kCardTextPadding);
}

QRect VaultItemDelegate::cardRect(const QRect &row)
{
    // The card is inset by kSideInset on both sides and leaves kGap empty at the bottom of the
    // row, the gap that sizeHint added.
    return QRect(row.x() + kSideInset, row.y(), row.width() - 2 * kSideInset, row.height() - kGap);
}

QRect VaultItemDelegate::avatarRect(const QRect &row, bool rtl)
{
    const QRect card = cardRect(row);
    // The 44×44 avatar sits 16 px inside the leading edge and is centred vertically; the +1 is
    // needed because QRect::right() is the last pixel, not one past it.
    return QRect(rtl ? card.right() - 16 - 44 + 1 : card.x() + 16, card.y() + (card.height() - 44) / 2, 44, 44);
}

QRect VaultItemDelegate::menuRect(const QRect &row, bool rtl)
{
    const QRect card = cardRect(row);
    // The 36×36 menu button sits 8 px inside the trailing edge, on the left in right-to-left
    // layouts, and is centred vertically.
    return QRect(rtl ? card.x() + 8 : card.right() - 8 - 36, card.y() + (card.height() - 36) / 2, 36, 36);
}

QString VaultItemDelegate::subtitleOf(int entryIndex) const
{
    const AppLocalizations *l = AppLocalizations::of(m_context);
    if (!l)
        return {};
    const VaultListEntry &entry = m_state.entries()[entryIndex];
    // The subtitle is the category title of the entry's template when its id resolves, and
    // otherwise the title of the item's own category preset.
    if (!entry.templateId.isEmpty()) {
        if (const auto found = TemplateRepository::getTemplateByIdSync(entry.templateId)) {
            return CategoryPresetTitleLookup::lookupCategoryPresetTitle(
                *l, TemplateCategoryStyle::nameKeyForTemplateCategory(found->categoryId));
        }
    }
    return CategoryPresetTitleLookup::lookupCategoryPresetTitle(*l,
                                                                CategoryPresets::byId(entry.item.categoryType).nameKey);
}

namespace {

// The avatar: the template's logo, or the preset's icon in white on the item's colour.
void paintCardAvatar(QPainter &painter, const QRectF &avatar, const VaultListEntry &entry, bool dark)
{
    std::optional<PasswordTemplate> found;
    if (!entry.templateId.isEmpty())
        found = TemplateRepository::getTemplateByIdSync(entry.templateId);
    // An entry whose template resolves gets the template's logo in its brand colour; an unknown id
    // falls back to the preset icon, as an entry with no template does.
    if (found) {
        const QColor color(TemplateCategoryStyle::brandColorForTemplate(found->id, found->categoryId));
        TemplateLogo::paint(painter, avatar, QStringLiteral("assets/logos/") + found->icon, entry.item.title, color,
                            dark);
        return;
    }
    const QColor color = QColor::fromRgba(quint32(entry.item.color));
    TemplateLogo::paintGlow(painter, avatar, 14, color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(avatar, 14, 14);
    const CategoryPreset preset = CategoryPresets::byId(entry.item.categoryType);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // The 22 px icon is centred in the 44 px avatar by an 11 px offset on each side, and rendered
    // at the device pixel ratio.
    painter.drawPixmap(QRectF(avatar.x() + 11, avatar.y() + 11, 22, 22).toRect(),
                       MaterialIcon::pixmap(preset.icon.name, 22, Qt::white, dpr));
}

// The green passkey tag: a key and the label in a rounded, bordered box.
void paintPasskeyBadge(QPainter &painter, const QRectF &badge, const QFont &font, const QString &text)
{
    const QColor green(0xFF10B981u);
    painter.setPen(QPen(AppTheme::withAlpha(green, 0.35), 1));
    painter.setBrush(AppTheme::withAlpha(green, 0.14));
    painter.drawRoundedRect(badge, 6, 6);
    const qreal dpr = painter.device()->devicePixelRatioF();
    painter.drawPixmap(QRectF(badge.x() + 6, badge.y() + 3.5, 11, 11).toRect(),
                       MaterialIcon::pixmap(QStringLiteral("key"), 11, green, dpr));
    painter.setFont(font);
    painter.setPen(green);
    // The text starts after the 6 px lead, the 11 px icon and a 4 px gap, with 4 px kept at the
    // end; AlignAbsolute keeps left meaning left in right-to-left views.
    painter.drawText(badge.adjusted(6 + 11 + 4, 0, -4, 0), Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, text);
}

} // namespace

void VaultItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int entryIndex = index.data(VaultListModel::EntryIndexRole).toInt();
    // An entry index outside the screen model's entries paints nothing.
    if (entryIndex < 0 || entryIndex >= m_state.entries().size())
        return;
    const VaultListEntry &entry = m_state.entries()[entryIndex];
    const AppTheme::Colors &colors = AppTheme::current();
    const bool dark = colors.dark;
    const bool rtl = option.direction == Qt::RightToLeft;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    QColor fill = colors.card;
    // Hover lightens the card in the dark theme and darkens it slightly in the light theme.
    if (option.state & QStyle::State_MouseOver)
        fill = dark ? fill.lighter(115) : fill.darker(102);
    painter->drawPixmap(card.topLeft(), roundedCardPixmap(card.size(), fill, colors.cardBorder, 20,
                                                          painter->device()->devicePixelRatioF()));

    const QRectF avatar(avatarRect(option.rect, rtl));
    paintCardAvatar(*painter, avatar, entry, dark);

    const QRect menu = menuRect(option.rect, rtl);
    // The text runs between the avatar and the menu, 16 px after the avatar and 8 px before the
    // menu; in right-to-left the two ends swap sides.
    const int textStart = rtl ? menu.right() + 8 : int(avatar.right()) + 16;
    const int textEnd = rtl ? int(avatar.left()) - 16 : menu.left() - 8;
    paintTexts(*painter, option, entryIndex, textStart, textEnd);

    // Menu button.
    const qreal dpr = painter->device()->devicePixelRatioF();
    painter->drawPixmap(QRect(menu.x() + 6, menu.y() + 6, 24, 24),
                        MaterialIcon::pixmap(QStringLiteral("more_vert"), 24, QColor(0xFF94A3B8u), dpr));
    painter->restore();
}

void VaultItemDelegate::paintTexts(QPainter &painter, const QStyleOptionViewItem &option, int entryIndex, int textStart,
                                   int textEnd) const
{
    const VaultListEntry &entry = m_state.entries()[entryIndex];
    const AppTheme::Colors &colors = AppTheme::current();
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect card = cardRect(option.rect);
    // The two lines at their face's own heights, centred in the card together.
    const QFont titleFont = cardTitleFont(option.font);
    const QFont subFont = cardSubtitleFont(option.font);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subHeight = QFontMetrics(subFont).height();
    // The two lines are centred as one block: with a 72 px card and lines of 21, 2 and 17 px, the
    // block starts (72−40)/2 = 16 px below the card's top.
    const int linesTop = card.y() + (card.height() - titleHeight - kCardLineGap - subHeight) / 2;
    QRect textRect(textStart, linesTop, textEnd - textStart, titleHeight);
    painter.setFont(titleFont);
    painter.setPen(colors.textMain);
    // Placed by absolute side: a painter on a right-to-left view would otherwise mirror it again.
    m_lines.draw(painter, textRect, rtl, entry.item.title);

    int badgeWidth = 0;
    QFont badgeFont = option.font;
    badgeFont.setPixelSize(10);
    badgeFont.setBold(true);
    const AppLocalizations *l = AppLocalizations::of(m_context);
    const QString badgeText = l ? l->passkeyBadgeLabel() : QString();
    if (entry.hasPasskey)
        badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badgeText) + 11 + 4 + 12 + 8;
    // The subtitle keeps to the avatar's side; the badge follows it on the far side.
    const QRect subRect(rtl ? textStart + badgeWidth : textStart, textRect.bottom() + 1 + kCardLineGap,
                        textRect.width() - badgeWidth, subHeight);
    painter.setFont(subFont);
    painter.setPen(colors.textSecondary);
    // The width the subtitle actually used is rounded up, so the badge starts 8 px past the
    // subtitle's real end rather than at the end of its rectangle.
    const int used = qCeil(m_lines.draw(painter, subRect, rtl, subtitleOf(entryIndex)));
    if (entry.hasPasskey) {
        const int width = badgeWidth - 8;
        const int x = rtl ? subRect.right() - used - 8 - width : subRect.left() + used + 8;
        // The 18 px badge is centred on the subtitle's middle line, one pixel lower.
        paintPasskeyBadge(painter, QRectF(x, subRect.center().y() - 9 + 1, width, 18), badgeFont, badgeText);
    }
}
