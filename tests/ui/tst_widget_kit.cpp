/*
 * Tests the in-window widget kit. Navigator keeps a stack of pages with a callback per pushed page
 * that gets a std::optional<QVariant>: the value given to pop, or nullopt. OverlayHost shows modal
 * dialogs that report through a callback instead of a nested loop. DrennToast keeps one current
 * toast as static state; without an OverlayHost on the window it hands the message to a
 * SnackBarHost. The remaining tests grab widgets to images and check pixels against AppTheme
 * colours.
 */
#include "ui/AppTheme.h"
#include "ui/DrennToast.h"
#include "ui/MaterialIcon.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PageBackground.h"
#include "ui/SnackBarHost.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

// The in-window kit: navigator results, dialogs without nested loops, the toast and its
// snack-bar fallback.
class WidgetKitTest : public QObject {
    Q_OBJECT

private slots:
    // DrennToast's state outlives each test, so init dismisses any leftover toast and resets the
    // duration to 200 ms, which the swipe test raises.
    void init();
    void navigatorReturnsResults();
    void popUntilFirstClosesEveryPage();
    void dialogAnswersOrIsDismissed_data();
    void dialogAnswersOrIsDismissed();
    void secondToastReplacesFirstAndKeepsItsTime();
    void swipeRemovesToast();
    void toastWithoutOverlayFallsBackToSnackBar();
    void pageBackgroundFollowsThemeAndSize();
    void dropDownsTakeTheThemesFieldColour_data();
    void dropDownsTakeTheThemesFieldColour();
    void iconIsDrawnFromItsGlyph_data();
    void iconIsDrawnFromItsGlyph();
};

void WidgetKitTest::init()
{
    DrennToast::dismissCurrent();
    DrennToast::setDurationMs(200);
}

void WidgetKitTest::navigatorReturnsResults()
{
    Navigator navigator;
    navigator.setFirstRoute(new QLabel(QStringLiteral("first")));
    std::optional<QVariant> got;
    bool called = false;
    auto *page = new QLabel(QStringLiteral("page"));
    QPointer<QLabel> guard(page);
    // The callback runs when this page is popped, with the value given to pop.
    navigator.push(page, [&](std::optional<QVariant> result) {
        called = true;
        got = std::move(result);
    });
    QCOMPARE(navigator.depth(), 2);
    // Navigator::of finds the navigator from a page it holds.
    QCOMPARE(Navigator::of(page), &navigator);
    navigator.pop(QVariant(true));
    QVERIFY(called);
    QCOMPARE(got, std::optional<QVariant>(QVariant(true)));
    QCOMPARE(navigator.depth(), 1);
    // The popped page is deleted after pop returns, so the guard only goes null after polling.
    QTRY_VERIFY(!guard);
    // The first route never pops.
    navigator.pop();
    QCOMPARE(navigator.depth(), 1);
}

void WidgetKitTest::popUntilFirstClosesEveryPage()
{
    Navigator navigator;
    auto *first = new QLabel;
    navigator.setFirstRoute(first);
    int noResults = 0;
    for (int i = 0; i < 3; ++i)
        navigator.push(new QLabel, [&](std::optional<QVariant> result) { noResults += result ? 0 : 1; });
    navigator.popUntilFirst();
    QCOMPARE(navigator.depth(), 1);
    QCOMPARE(noResults, 3);
    QCOMPARE(navigator.currentWidget(), first);
}

void WidgetKitTest::dialogAnswersOrIsDismissed_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QVariant>("expected");
    // The "how" column is either a button label or a dismissal. The two buttons carry false and
    // true; escape and the scrim should give nullopt, written here as an invalid QVariant.
    QTest::newRow("first button") << "no" << QVariant(false);
    QTest::newRow("second button") << "yes" << QVariant(true);
    QTest::newRow("escape") << "escape" << QVariant();
    QTest::newRow("scrim") << "scrim" << QVariant();
}

void WidgetKitTest::dialogAnswersOrIsDismissed()
{
    QFETCH(QString, how);
    QFETCH(QVariant, expected);
    QWidget window;
    window.resize(600, 500);
    window.show();
    OverlayHost overlay(&window);
    std::optional<QVariant> answer;
    int calls = 0;
    // Each button is a label paired with the value the callback receives when it is clicked.
    QWidget *modal = overlay.showDialog(QStringLiteral("Title"), QStringLiteral("Text"),
                                        {{QStringLiteral("no"), false}, {QStringLiteral("yes"), true}},
                                        [&](std::optional<QVariant> result) {
                                            ++calls;
                                            answer = std::move(result);
                                        });
    QCOMPARE(overlay.modalCount(), 1);
    if (how == QLatin1String("escape")) {
        QTest::keyClick(modal, Qt::Key_Escape);
    } else if (how == QLatin1String("scrim")) {
        // The test expects a click at (3, 3) of the modal to land on the scrim and dismiss it.
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(3, 3));
    } else {
        for (QPushButton *button : modal->findChildren<QPushButton *>())
            if (button->text() == how)
                QTest::mouseClick(button, Qt::LeftButton);
    }
    // Whichever way the dialog ends, the callback runs exactly once and the modal is removed.
    QCOMPARE(calls, 1);
    QCOMPARE(answer.has_value(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(*answer, expected);
    QCOMPARE(overlay.modalCount(), 0);
}

void WidgetKitTest::secondToastReplacesFirstAndKeepsItsTime()
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    new OverlayHost(&window);
    DrennToast::show(&window, QStringLiteral("content_copy"), QStringLiteral("first"), 60);
    QPointer<DrennToastWidget> first = DrennToast::current();
    QVERIFY(first);
    QTest::qWait(120);
    // The second toast gets no fourth argument, so it uses the 200 ms set in init.
    DrennToast::show(&window, QStringLiteral("key"), QStringLiteral("second"));
    QPointer<DrennToastWidget> second = DrennToast::current();
    QVERIFY(second != first);
    QTRY_VERIFY(!first);
    // The first one's timer (due about now) must not take the second away.
    QTest::qWait(110);
    QVERIFY(second);
    QCOMPARE(DrennToast::current(), second.data());
    // Then the second toast runs out on its own time.
    QTRY_VERIFY(!DrennToast::current());
}

void WidgetKitTest::swipeRemovesToast()
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    new OverlayHost(&window);
    // A minute-long duration means only the swipe can remove the toast during the test.
    DrennToast::setDurationMs(60'000);
    DrennToast::show(&window, QStringLiteral("key"), QStringLiteral("swipe me"));
    DrennToastWidget *toast = DrennToast::current();
    QTest::mousePress(toast, Qt::LeftButton, {}, QPoint(20, 20));
    // The move goes 40 px up from the press point with the left button held. It is sent directly
    // with sendEvent, so it is handled before the next line and no wait is needed.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, -20), toast->mapToGlobal(QPointF(20, -20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(toast, &move);
    QVERIFY(!DrennToast::current());
}

void WidgetKitTest::toastWithoutOverlayFallsBackToSnackBar()
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    auto *snackBars = new SnackBarHost(&window);
    auto *child = new QLabel(&window);
    // The window has a SnackBarHost but no OverlayHost, so a toast shown from a child widget
    // becomes a snack-bar message and current() stays null.
    DrennToast::show(child, QStringLiteral("key"), QStringLiteral("plain"), 60);
    QVERIFY(!DrennToast::current());
    QCOMPARE(snackBars->currentMessage(), QStringLiteral("plain"));
    // The snack-bar message clears after a while.
    QTRY_COMPARE(snackBars->currentMessage(), QString());
}

void WidgetKitTest::pageBackgroundFollowsThemeAndSize()
{
    AppTheme::apply(false);
    PageBackground page(true);
    page.resize(600, 400);
    // The middle of the page lies outside both circles and shows the theme's own colour.
    const QImage light = page.grab().toImage();
    // (300, 200) is the centre of the 600 by 400 page.
    QCOMPARE(QColor(light.pixel(300, 200)), AppTheme::current().pageBackground);
    // The first frame is drawn directly, the next ones from the kept picture: both look alike.
    QCOMPARE(page.grab().toImage(), light);

    AppTheme::apply(true);
    const QImage dark = page.grab().toImage();
    QCOMPARE(QColor(dark.pixel(300, 200)), AppTheme::current().pageBackground);
    QVERIFY(QColor(dark.pixel(300, 200)) != QColor(light.pixel(300, 200)));

    // A new size moves the circles with the corners.
    page.resize(900, 600);
    const QImage bigger = page.grab().toImage();
    QCOMPARE(bigger.size(), QSize(900, 600));
    // (860, 40), near the new top-right corner, shows a circle's colour, while the centre still
    // shows the plain background.
    QVERIFY(QColor(bigger.pixel(860, 40)) != AppTheme::current().pageBackground);
    QCOMPARE(QColor(bigger.pixel(450, 300)), AppTheme::current().pageBackground);
    // The light theme is restored for the tests that follow.
    AppTheme::apply(false);
}

void WidgetKitTest::dropDownsTakeTheThemesFieldColour_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The settings' drop-downs look like the theme's fields, not like the style's own buttons.
void WidgetKitTest::dropDownsTakeTheThemesFieldColour()
{
    QFETCH(bool, dark);
    AppTheme::apply(dark);
    const AppTheme::Colors &colors = AppTheme::current();
    QWidget page;
    page.setObjectName(QStringLiteral("Page"));
    page.resize(240, 60);
    auto *combo = new QComboBox(&page);
    combo->addItems({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    combo->setGeometry(10, 10, 200, 40);
    const QImage image = page.grab().toImage();
    // Inside the rounded border, left of the label: the field's fill over the page.
    const QColor fill = colors.fieldFill;
    const QColor under = colors.pageBackground;
    const double a = fill.alphaF();
    const QColor expected = QColor::fromRgbF(float(fill.redF() * a + under.redF() * (1 - a)),
                                             float(fill.greenF() * a + under.greenF() * (1 - a)),
                                             float(fill.blueF() * a + under.blueF() * (1 - a)));
    // The sample point is 5 px inside the combo's left edge, halfway down its 40 px height.
    const QColor seen = image.pixelColor(10 + 5, 10 + 20);
    QVERIFY2(qAbs(seen.red() - expected.red()) <= 3 && qAbs(seen.green() - expected.green()) <= 3 &&
                 qAbs(seen.blue() - expected.blue()) <= 3,
             qPrintable(QStringLiteral("%1, expected %2").arg(seen.name(), expected.name())));
    AppTheme::apply(false);
}

void WidgetKitTest::iconIsDrawnFromItsGlyph_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("2x") << 2.0;
}

void WidgetKitTest::iconIsDrawnFromItsGlyph()
{
    QFETCH(qreal, ratio);
    // The name becomes one glyph: a small filled shape in the icon's colour, not a row of
    // letters cut at the pixmap's edge.
    const QImage icon = MaterialIcon::pixmap(QStringLiteral("lock"), 24, Qt::red, ratio).toImage();
    // The image is in device pixels, so 24 at 2x gives 48 by 48.
    QCOMPARE(icon.size(), QSize(24, 24) * ratio);
    int inked = 0;
    bool leftEdgeClear = true;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            // Only pixels with alpha above 128 count as ink, and each of them must be close to
            // pure red.
            if (pixel.alpha() > 128) {
                ++inked;
                QVERIFY(pixel.red() > 200 && pixel.green() < 60);
                if (x == 0)
                    leftEdgeClear = false;
            }
        }
    }
    // At 1x more than 72 of the 576 pixels must be inked; at 2x, more than 288 of 2304.
    QVERIFY(inked > icon.width() * icon.height() / 8);
    // No inked pixel may touch column 0.
    QVERIFY(leftEdgeClear);
}

QTEST_MAIN(WidgetKitTest)
#include "tst_widget_kit.moc"
