#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/ToggleSwitch.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

// The switch as a user meets it: the knob on the "on" side of the reading direction, and every
// way of flipping it (click anywhere on it, Space) flips it once.
class ToggleSwitchTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void knobSitsOnTheSideOfItsState_data();
    void knobSitsOnTheSideOfItsState();
    void clickAnywhereAndSpaceFlipIt_data();
    void clickAnywhereAndSpaceFlipIt();
    void labelledSwitchKeepsItsTrackAtTheEnd_data();
    void labelledSwitchKeepsItsTrackAtTheEnd();
};

void ToggleSwitchTest::init()
{
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
    AppTheme::apply(false);
}

void ToggleSwitchTest::knobSitsOnTheSideOfItsState_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("knobAtRight");
    QTest::newRow("off, left to right") << false << Qt::LeftToRight << false;
    QTest::newRow("on, left to right") << true << Qt::LeftToRight << true;
    QTest::newRow("off, right to left") << false << Qt::RightToLeft << true;
    QTest::newRow("on, right to left") << true << Qt::RightToLeft << false;
}

void ToggleSwitchTest::knobSitsOnTheSideOfItsState()
{
    QFETCH(bool, checked);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, knobAtRight);
    ToggleSwitch toggle;
    toggle.setLayoutDirection(direction);
    toggle.setChecked(checked);
    toggle.resize(toggle.sizeHint());
    const QImage shot = toggle.grab().toImage();
    // The white knob covers the middle of one end of the track; the other end shows the track.
    const int y = shot.height() / 2;
    const QColor left = shot.pixelColor(shot.width() / 2 - 11, y);
    const QColor right = shot.pixelColor(shot.width() / 2 + 11, y);
    const QColor knob = knobAtRight ? right : left;
    const QColor track = knobAtRight ? left : right;
    QCOMPARE(knob, QColor(Qt::white));
    QVERIFY2(track != QColor(Qt::white), qPrintable(track.name()));
    // On, the track is the primary colour; off, a neutral grey.
    QCOMPARE(track == AppTheme::primary, checked);
}

void ToggleSwitchTest::clickAnywhereAndSpaceFlipIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click on the knob's end") << QStringLiteral("click-end");
    QTest::newRow("click on the track's start") << QStringLiteral("click-start");
    QTest::newRow("space") << QStringLiteral("space");
}

void ToggleSwitchTest::clickAnywhereAndSpaceFlipIt()
{
    QFETCH(QString, how);
    ToggleSwitch toggle;
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));
    QSignalSpy toggled(&toggle, &QCheckBox::toggled);
    for (const bool expected : {true, false}) {
        if (how == QLatin1String("space")) {
            toggle.setFocus();
            QTest::keyClick(&toggle, Qt::Key_Space);
        } else {
            const int x = how == QLatin1String("click-end") ? toggle.width() - 6 : 6;
            QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(x, toggle.height() / 2));
        }
        QCOMPARE(toggle.isChecked(), expected);
    }
    QCOMPARE(toggled.count(), 2);
}

void ToggleSwitchTest::labelledSwitchKeepsItsTrackAtTheEnd_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
}

void ToggleSwitchTest::labelledSwitchKeepsItsTrackAtTheEnd()
{
    QFETCH(Qt::LayoutDirection, direction);
    ToggleSwitch toggle(QStringLiteral("Uppercase Letters"));
    toggle.setLayoutDirection(direction);
    toggle.setChecked(true);
    toggle.resize(toggle.sizeHint().width() + 120, toggle.sizeHint().height());
    QVERIFY(toggle.sizeHint().width() > 44 + QFontMetrics(toggle.font()).horizontalAdvance(toggle.text()));
    const QImage shot = toggle.grab().toImage();
    const int y = shot.height() / 2;
    // The track (3 px in from the end edge, 44 px long): on, its knob at the end of the line.
    const bool rtl = direction == Qt::RightToLeft;
    const int trackStart = rtl ? 3 : shot.width() - 3 - 44;
    const int knobX = rtl ? trackStart + 12 : trackStart + 44 - 12;
    const int trackX = rtl ? trackStart + 44 - 8 : trackStart + 8;
    QCOMPARE(shot.pixelColor(knobX, y), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(trackX, y), AppTheme::primary);
    // The text's side of the row is not the track's: the middle of the row shows no track.
    QVERIFY(shot.pixelColor(shot.width() / 2, y) != AppTheme::primary);
}

QTEST_MAIN(ToggleSwitchTest)
#include "tst_toggle_switch.moc"
