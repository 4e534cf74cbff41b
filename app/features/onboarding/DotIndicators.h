#pragma once

#include <QWidget>

class QVariantAnimation;

// One dot per page; the current one is wide and in the primary colour. Changes animate.
class DotIndicators : public QWidget {
    Q_OBJECT
public:
    DotIndicators(int count, QWidget *parent = nullptr);

    void setCurrent(int page);
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
    int m_current = 0;
    qreal m_position = 0;
    QVariantAnimation *m_animation;
};
