#include "ui/AppLogo.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QTest>

// The logo drawn from its picture follows the theme and its own size.
class AppLogoTest : public QObject {
    Q_OBJECT

private slots:
    void theLogoFollowsTheThemeAndItsSize();
};

namespace {

// The logo alone, without the window's background.
QImage drawn(AppLogo &logo)
{
    QImage image(logo.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

void AppLogoTest::theLogoFollowsTheThemeAndItsSize()
{
    AppTheme::apply(false);
    AppLogo logo(32);
    logo.resize(logo.sizeHint());
    const QImage light = drawn(logo);
    QCOMPARE(drawn(logo), light);

    AppTheme::apply(true);
    const QImage dark = drawn(logo);
    QVERIFY(dark != light);

    AppTheme::apply(false);
    QCOMPARE(drawn(logo), light);
    // A wider logo keeps its height and is drawn in its middle, not where the narrower one was.
    logo.resize(logo.width() * 2, logo.height());
    const QImage wide = drawn(logo);
    QCOMPARE(wide.size(), QSize(light.width() * 2, light.height()));
    QVERIFY(wide.copy(QRect(QPoint(0, 0), light.size())) != light);
}

QTEST_MAIN(AppLogoTest)
#include "tst_app_logo.moc"
