#pragma once

#include <QAbstractButton>

// The editor's round avatar: the category icon on the item colour, or for a template item the
// service's logo badge; it carries the shared-move tag of the item's icon.
class ItemAvatar : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 80;

    explicit ItemAvatar(QWidget *parent = nullptr);

    // icon: a glyph name drawn white on the colour; without one, the logo badge of logoPath
    // (its initial letter of name where there is no logo).
    void setLook(const QColor &color, const QString &icon, const QString &name, const QString &logoPath = {});
    QString logoPath() const { return m_logoPath; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {kSize + 24, kSize + 24}; }
    // Where the round picture lies within the button.
    QRectF circleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QString m_icon;
    QString m_name;
    QString m_logoPath;
};
