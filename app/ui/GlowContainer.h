#pragma once

#include <QPointer>
#include <QWidget>

// Wraps a child in a rounded box with one glow: the neon glow in the dark theme, the soft
// primary glow in the light one. It follows a theme switch by itself. The glow spreads beyond
// the box without taking room in the layout: it is drawn by a sibling lying under the box.
class GlowContainer : public QWidget {
    Q_OBJECT
public:
    GlowContainer(QWidget *child, int radius, QWidget *parent = nullptr);
    ~GlowContainer() override;

    QWidget *child() const { return m_child; }
    int radius() const { return m_radius; }
    // How far the glow reaches beyond the box on each side.
    static int extent();

protected:
    bool event(QEvent *event) override;

private:
    void placeGlow();

    QWidget *m_child;
    int m_radius;
    QPointer<QWidget> m_glow;
};
