#pragma once

#include <QWidget>

// An opaque surface over the whole window with the logo and the product name, shown while the
// application is in the background.
class PrivacyCover : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyCover(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
