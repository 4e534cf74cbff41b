#pragma once

#include <QCheckBox>

class QVariantAnimation;

// An on/off switch: a pill-shaped track with a round knob that slides to the "on" side (the end
// side of the layout direction). With a text, the text stands at the start and the track at the
// far end of the row. It is a check box in every other respect (toggled, click(), Space, focus),
// so that code and tests that drive check boxes drive it too.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    explicit ToggleSwitch(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRectF trackRect() const;

    // 0 = off, 1 = on; moves between the two when the state changes.
    qreal m_position = 0;
    QVariantAnimation *m_slide;
};
