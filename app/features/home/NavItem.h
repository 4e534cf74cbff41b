#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// One item of the bottom bar: the icon in a rounded pill above a one-line label.
class NavItem : public QAbstractButton {
    Q_OBJECT
public:
    NavItem(QString selectedIcon, QString otherIcon, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    // The icon's pill and the label's line inside the item.
    QRectF pillRect() const;
    QRect labelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont labelFont() const;

    QString m_selectedIcon, m_otherIcon;
    bool m_selected = false;
    qreal m_tint = 0;
    QVariantAnimation *m_animation;
};
