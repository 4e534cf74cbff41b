#include "ui/AppTheme.h"
#include "ui/OverlayHost.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

// A bottom sheet's frame in the sheet colour of the theme: rounded at its top corners, filled
// along its top and beneath content that paints no background of its own.
class BottomSheetFrameTest : public QObject {
    Q_OBJECT

private slots:
    void theFrameFillsAroundAndBeneathItsContent_data();
    void theFrameFillsAroundAndBeneathItsContent();
};

namespace {

// Content that paints its own opaque background, as the health report does.
class OpaqueContent : public QWidget {
public:
    OpaqueContent() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

} // namespace

void BottomSheetFrameTest::theFrameFillsAroundAndBeneathItsContent_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("opaque");
    QTest::newRow("light, plain content") << false << false;
    QTest::newRow("dark, plain content") << true << false;
    QTest::newRow("light, opaque content") << false << true;
}

void BottomSheetFrameTest::theFrameFillsAroundAndBeneathItsContent()
{
    QFETCH(bool, dark);
    QFETCH(bool, opaque);
    AppTheme::apply(dark);
    QWidget window;
    window.resize(600, 800);
    auto *overlay = new OverlayHost(&window);
    window.show();
    QWidget *content = opaque ? new OpaqueContent : new QWidget;
    content->setFixedHeight(300);
    overlay->showBottomSheet(content, {});
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QWidget *frame = content->parentWidget();
    QVERIFY(frame);
    const QImage image = window.grab().toImage();
    const QRect sheet(frame->mapTo(&window, QPoint(0, 0)), frame->size());
    const QRect inner(content->mapTo(&window, QPoint(0, 0)), content->size());
    const QColor fill = AppTheme::current().sheet;
    const auto at = [&image](QPoint point) { return QColor(image.pixel(point)); };

    // The rounded corner shows what lies behind the sheet; the top strip between is the sheet's.
    QVERIFY(at(sheet.topLeft()) != fill);
    QVERIFY(at(sheet.topRight()) != fill);
    QCOMPARE(at(QPoint(sheet.center().x(), sheet.top())), fill);
    QCOMPARE(at(QPoint(sheet.left() + 2, sheet.top() + 23)), fill);
    // Around the content and beneath it.
    QCOMPARE(at(QPoint(sheet.left() + 2, sheet.bottom() - 2)), fill);
    QCOMPARE(at(QPoint(sheet.center().x(), sheet.bottom())), fill);
    QCOMPARE(at(inner.center()), opaque ? QColor(Qt::red) : fill);
    AppTheme::apply(false);
}

QTEST_MAIN(BottomSheetFrameTest)
#include "tst_bottom_sheet_frame.moc"
