#pragma once

#include <QWidget>

// The theme's page background, optionally with two large soft circles of the primary colour
// (top right and bottom left) as decoration.
class PageBackground : public QWidget {
    Q_OBJECT
public:
    explicit PageBackground(bool decorated, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_decorated;
};
