#pragma once

#include <QWidget>

// The product logo at a given height, in the variant that suits the active theme.
class AppLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppLogo(int height, QWidget *parent = nullptr);

    static QString assetFor(bool dark);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_height;
};
