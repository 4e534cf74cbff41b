#pragma once

#include <QListView>

// The list of vault cards with room below the last card, so that the floating add button
// never covers it: scrolled to the end, the last card stops that far above the bottom edge.
class VaultCardList : public QListView {
    Q_OBJECT
public:
    static constexpr int kTopInset = 8;
    // The add button's height and margin (64) plus the window's bottom inset, which a
    // desktop window does not have.
    static constexpr int kBottomRoom = 64;

    explicit VaultCardList(QWidget *parent = nullptr);

protected:
    void updateGeometries() override;
    void changeEvent(QEvent *event) override;
};
