#pragma once

#include "models/CategoryPreset.h"

#include <QAbstractButton>

// One category row: the preset's icon on its colour with the category glow, its title and,
// for the current category, a check mark.
class CategoryTile : public QAbstractButton {
    Q_OBJECT
public:
    CategoryTile(const CategoryPreset &preset, const QString &title, bool selected, QWidget *parent = nullptr);

    bool isMarked() const { return m_selected; }
    QString categoryType() const { return m_preset.categoryType; }
    QSize sizeHint() const override { return {320, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CategoryPreset m_preset;
    bool m_selected;
};
