#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

// A service logo as a circular badge: the logo picture (tinted to the badge's foreground) or
// image, else the name's initial letter, on the brand colour with the category glow.
class TemplateLogo : public QWidget {
    Q_OBJECT
public:
    TemplateLogo(QString assetPath, QString name, QColor color, int size, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(m_size, m_size) + QSize(2 * kGlowMargin, 2 * kGlowMargin); }

    // Paints a badge of diameter rect.width() into rect (list rows paint without a widget).
    // Logos are rendered once per size and colour and kept in the pixmap cache.
    static void paint(QPainter &painter, const QRectF &rect, const QString &assetPath, const QString &name,
                      const QColor &color, bool dark);
    // The glow drawn around a badge or square of this colour.
    static void paintGlow(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

    static constexpr int kGlowMargin = 8;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_assetPath;
    QString m_name;
    QColor m_color;
    int m_size;
};
