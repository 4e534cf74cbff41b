#pragma once

#include "ui/ElidedLineCache.h"

#include <QStyledItemDelegate>

class VaultScreenModel;

// Paints one vault card: avatar (template logo or the preset's icon on the item's colour),
// title, subtitle with the passkey badge, and the menu button.
class VaultItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The card's height when its two lines fit; a script of taller lines makes it taller.
    static constexpr int kCardHeight = 76;
    static constexpr int kGap = 12;
    static constexpr int kSideInset = 16;

    VaultItemDelegate(const VaultScreenModel &state, QWidget *context, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card's height for the interface font: room for the title and the subtitle at their
    // face's own line heights (Nastaliq's lines are about twice as tall as Latin ones).
    static int cardHeight(const QFont &font);
    // Where a row's card and its menu button lie within the row's rectangle.
    static QRect cardRect(const QRect &row);
    static QRect menuRect(const QRect &row, bool rtl = false);
    // Where a row's avatar lies: the picture shared with the editor's header.
    static QRect avatarRect(const QRect &row, bool rtl = false);
    // The subtitle of an entry's card.
    QString subtitleOf(int entryIndex) const;

private:
    // The title and under it the subtitle with the passkey badge, between textStart and textEnd.
    void paintTexts(QPainter &painter, const QStyleOptionViewItem &option, int entryIndex, int textStart,
                    int textEnd) const;

    const VaultScreenModel &m_state;
    QWidget *m_context;
    mutable ElidedLineCache m_lines;
};
