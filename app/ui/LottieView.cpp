#include "ui/LottieView.h"

#include "ui/AppResources.h"

#include <QFile>
#include <QPainter>
#include <rlottie.h>

LottieView::LottieView(const QSize &size, QWidget *parent) : QWidget(parent), m_natural(size)
{
    setFixedSize(size);
    m_replay.setSingleShot(true);
    m_replay.setInterval(3000);
    connect(&m_ticker, &QTimer::timeout, this, &LottieView::advance);
    connect(&m_replay, &QTimer::timeout, this, &LottieView::play);
}

LottieView::~LottieView() = default;

void LottieView::allowShrinkingTo(int side)
{
    setMinimumSize(qMin(side, m_natural.width()), qMin(side, m_natural.height()));
    setMaximumSize(m_natural);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LottieView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    renderFrame();
}

bool LottieView::load(const QString &path)
{
    AppResources::ensureRegistered();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray json = file.readAll();
    // The cache key must be unique per content; rlottie would otherwise share a parsed model.
    m_animation = rlottie::Animation::loadFromData(json.toStdString(), path.toStdString() + std::to_string(qHash(json)),
                                                   "", false);
    if (!m_animation || m_animation->totalFrame() == 0) {
        m_animation.reset();
        return false;
    }
    const double rate = m_animation->frameRate();
    m_ticker.setInterval(rate > 0 ? int(1000.0 / rate) : 33);
    play();
    return true;
}

int LottieView::frameCount() const
{
    return m_animation ? int(m_animation->totalFrame()) : 0;
}

void LottieView::play()
{
    m_frame = 0;
    renderFrame();
    m_ticker.start();
}

void LottieView::advance()
{
    if (!m_animation)
        return;
    if (m_frame + 1 >= frameCount()) {
        m_ticker.stop();
        emit completed();
        m_replay.start();
        return;
    }
    ++m_frame;
    renderFrame();
}

void LottieView::renderFrame()
{
    if (!m_animation)
        return;
    const qreal ratio = devicePixelRatioF();
    const int side = qMin(width(), height());
    const QSize pixels = QSize(side, side) * ratio;
    if (m_image.size() != pixels)
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(m_image.bits()), size_t(pixels.width()),
                             size_t(pixels.height()), size_t(m_image.bytesPerLine()));
    m_animation->renderSync(size_t(m_frame), surface);
    m_image.setDevicePixelRatio(ratio);
    update();
}

void LottieView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    const int side = qMin(width(), height());
    painter.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), m_image);
}
