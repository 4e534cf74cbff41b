#pragma once

#include <QPixmap>
#include <QWidget>
#include <memory>

// The product logo at a given height, in the variant that suits the active theme.
class QSvgRenderer;

class AppLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppLogo(int height, QWidget *parent = nullptr);
    ~AppLogo() override;

    static QString assetFor(bool dark);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_height;
    // The logo's drawing, read once per theme rather than on every paint.
    std::unique_ptr<QSvgRenderer> m_renderer;
    bool m_rendererDark = false;
    // The drawing rendered at the widget's size.
    QPixmap m_picture;
    bool m_pictureDark = false;
};
