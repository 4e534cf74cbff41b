#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace rlottie {
class Animation;
}

// Plays a Lottie animation (rlottie renders each frame into an image) once at its own speed,
// then again from the start after a pause, for as long as the view exists.
class LottieView : public QWidget {
    Q_OBJECT
public:
    explicit LottieView(const QSize &size, QWidget *parent = nullptr);
    ~LottieView() override;

    // False when the file cannot be read or is not an animation.
    bool load(const QString &path);
    bool isLoaded() const { return m_animation != nullptr; }
    // Lets a layout short of room make the view smaller, down to a square of `side`; the frames
    // are then drawn in the largest centred square that fits.
    void allowShrinkingTo(int side);
    QSize sizeHint() const override { return m_natural; }
    void setReplayDelayMs(int ms) { m_replay.setInterval(ms); }
    int frameCount() const;
    int currentFrame() const { return m_frame; }

signals:
    void completed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void play();
    void advance();
    void renderFrame();

    std::unique_ptr<rlottie::Animation> m_animation;
    QTimer m_ticker;
    QTimer m_replay;
    QImage m_image;
    QSize m_natural;
    int m_frame = 0;
};
