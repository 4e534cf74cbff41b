#pragma once

#include <QWidget>

// Wraps a child in a rounded box with one glow: the neon glow in the dark theme, the soft
// primary glow in the light one. It follows a theme switch by itself.
class GlowContainer : public QWidget {
    Q_OBJECT
public:
    GlowContainer(QWidget *child, int radius, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

private:
    void applyGlow();

    QWidget *m_child;
    int m_radius;
};
