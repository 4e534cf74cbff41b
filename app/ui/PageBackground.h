#pragma once

#include <QPixmap>
#include <QWidget>

// The theme's page background, optionally with two large soft circles of the primary colour
// (top right and bottom left) as decoration.
class PageBackground : public QWidget {
    Q_OBJECT
public:
    explicit PageBackground(bool decorated, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void paintBackground(QPainter &painter, const QSize &size) const;
    bool decorationFits() const;
    void renderDecoration();

    bool m_decorated;
    // The decorated background at the current size and theme: the soft circles are costly
    // gradients, drawn once rather than on every repaint of the page.
    QPixmap m_decoration;
    // The size at which the page was last drawn without the picture.
    QSize m_drawnDirectlyAt;
};
