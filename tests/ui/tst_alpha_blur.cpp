#include "ui/AlphaBlur.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTest>

// The blur against its definition: three rounds of a horizontal then a vertical box mean
// (rounded down) over windows that count pixels beyond the edges as transparent.
namespace {

QImage referenceBlur(QImage image, int radius)
{
    if (radius < 1)
        return image;
    const int w = image.width();
    const int h = image.height();
    const int window = 2 * radius + 1;
    auto pass = [&](bool horizontal) {
        const QImage in = image.copy();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    const int sx = horizontal ? x + d : x;
                    const int sy = horizontal ? y : y + d;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        sum += in.constScanLine(sy)[sx];
                }
                image.scanLine(y)[x] = uchar(sum / window);
            }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    return image;
}

QImage roundedBox(QSize size, QRectF box, qreal corner)
{
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, corner, corner);
    painter.fillPath(path, Qt::black);
    return mask;
}

QImage noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_Alpha8);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.scanLine(y)[x] = uchar(random.bounded(256));
    return image;
}

QImage filled(QSize size, uchar value)
{
    QImage image(size, QImage::Format_Alpha8);
    image.fill(value);
    return image;
}

} // namespace

class AlphaBlurTest : public QObject {
    Q_OBJECT
private slots:
    void matchesTheDefinition_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("radius");
        // The glow's own shape: long runs of equal rows in the middle, corners that differ.
        QTest::newRow("rounded box") << roundedBox(QSize(96, 60), QRectF(16, 16, 64, 28), 12) << 8;
        QTest::newRow("rounded box, radius 1") << roundedBox(QSize(40, 30), QRectF(6, 6, 28, 18), 6) << 1;
        QTest::newRow("noise") << noise(QSize(37, 23), 7) << 3;
        // Windows wider than the image: every pixel's window reaches past both edges.
        QTest::newRow("radius beyond the image") << noise(QSize(9, 5), 11) << 12;
        QTest::newRow("one pixel") << filled(QSize(1, 1), 255) << 4;
        QTest::newRow("one row") << noise(QSize(50, 1), 3) << 5;
        QTest::newRow("one column") << noise(QSize(1, 50), 5) << 5;
        // Full coverage everywhere: the largest sums a window can hold.
        QTest::newRow("opaque") << filled(QSize(30, 20), 255) << 10;
        QTest::newRow("radius 0 leaves it alone") << noise(QSize(12, 8), 13) << 0;
    }

    void matchesTheDefinition()
    {
        QFETCH(QImage, image);
        QFETCH(int, radius);
        const QImage expected = referenceBlur(image, radius);
        QImage blurred = image.copy();
        AlphaBlur::blur(blurred, radius);
        QCOMPARE(blurred, expected);
    }

    void rowsWiderThanTheirPixelsKeepTheirPadding()
    {
        // A sub-image shares its parent's rows, whose stride is wider than its width: the bytes
        // past the width belong to the parent and stay as they were.
        QImage parent = noise(QSize(64, 20), 17);
        const QImage before = parent.copy();
        uchar *origin = parent.bits() + 8;
        QImage view(origin, 40, 20, parent.bytesPerLine(), QImage::Format_Alpha8);
        const QImage expected = referenceBlur(view.copy(), 4);
        AlphaBlur::blur(view, 4);
        QCOMPARE(view.copy(), expected);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 64; ++x)
                if (x < 8 || x >= 48)
                    QCOMPARE(parent.constScanLine(y)[x], before.constScanLine(y)[x]);
    }
};

QTEST_MAIN(AlphaBlurTest)
#include "tst_alpha_blur.moc"
