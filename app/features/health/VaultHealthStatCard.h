#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One of the health report's three counts: on the card decoration, an icon and a number in the
// card's colour over a small centred label. Painted by this one widget, where a frame of three
// labels made the style and the layout handle four widgets per card.
class VaultHealthStatCard : public QWidget {
    Q_OBJECT
public:
    VaultHealthStatCard(const QColor &color, const QString &iconName, const QString &number, const QString &label,
                        QWidget *parent = nullptr);

    QString number() const { return m_number; }
    QString label() const { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where the three parts lie, as a column with margins 8 by 12 and 4 between its rows, inside
    // a one-pixel border.
    struct Parts {
        QRect icon;
        QRect number;
        QRect label;
    };
    Parts parts() const;
    QFont numberFont() const;
    QFont labelFont() const;
    QSize numberSize() const;
    QSize labelSize() const;

    QColor m_color;
    QString m_iconName;
    QString m_number;
    QString m_label;
    // The sizes of the two texts in their fonts, measured once per font.
    mutable QSize m_numberSize;
    mutable QSize m_labelSize;
};
