/*
 * At the smallest window of 420 by 560, walks onboarding, password creation and the recovery key
 * in several languages. It checks that nothing runs past the right edge, that no text is clipped
 * and that the key button is on screen. It also checks that snack bars on the recovery screen
 * never cover the confirmation button, and that a tab item draws a fuller icon when selected and a
 * ring when focused. verifyNothingScrollsSideways is the shared width check. processEvents after
 * each step lets layouts settle before anything is measured.
 */
#include "features/auth/AuthScreen.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/auth/StrengthMeter.h"
#include "features/home/MainScreen.h"
#include "features/home/NavItem.h"
#include "features/onboarding/OnboardingScreen.h"
#include "l10n/AppLocalizations.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/GlowContainer.h"
#include "ui/PasswordFieldBox.h"
#include "ui/SnackBar.h"
#include "ui/SnackBarHost.h"

#include <QLabel>
#include <QLineEdit>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Nothing on the screen is wider than the window, and no scroll area scrolls sideways.
void verifyNothingScrollsSideways(QWidget *screen, int windowWidth)
{
    for (QScrollArea *scroll : screen->findChildren<QScrollArea *>()) {
        // Hidden scroll areas, and those without a content widget, have nothing to measure.
        if (!scroll->isVisible() || !scroll->widget())
            continue;
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        // Content whose minimum width exceeds the viewport would need sideways scrolling even
        // while the bar is hidden; the message prints both widths.
        QVERIFY2(scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width(),
                 qPrintable(QStringLiteral("content needs %1 of %2")
                                .arg(scroll->widget()->minimumSizeHint().width())
                                .arg(scroll->viewport()->width())));
    }
    // Each visible child's right edge is mapped into the screen's coordinates and must be no more
    // than the window width plus one pixel of slack; e.g. a child at x 20, 381 wide, ends at 401
    // and passes against 421.
    for (QWidget *child : screen->findChildren<QWidget *>()) {
        // Glows reach past their boxes on purpose; they take no room and no input.
        if (child->isVisible() && !child->testAttribute(Qt::WA_TransparentForMouseEvents))
            QVERIFY2(child->mapTo(screen, QPoint(child->width(), 0)).x() <= windowWidth + 1,
                     qPrintable(child->metaObject()->className()));
    }
}

} // namespace

// The way in at the smallest window size, 420 by 560, in languages with long words and in
// scripts with tall lines.
class SmallestWindowTest : public QObject {
    Q_OBJECT

private slots:
    void screensFitTheWindow_data();
    void screensFitTheWindow();
    void recoverySnackBarsLeaveTheConfirmationFree_data();
    void recoverySnackBarsLeaveTheConfirmationFree();
    void tabItemsShowFocusAndOutlinedIcons();
};

void SmallestWindowTest::screensFitTheWindow_data()
{
    QTest::addColumn<QString>("language");
    // One row per language code; every screen check runs once for each.
    for (const char *code : {"en", "de", "ar", "ur", "ja", "ru", "hi"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void SmallestWindowTest::screensFitTheWindow()
{
    QFETCH(QString, language);
    const QSize smallest(420, 560);
    ShellFixture f;
    f.settings.language = language;
    // Started with true and the smallest size, the window opens on onboarding.
    f.start(true, smallest);
    auto *onboarding = f.screen<OnboardingScreen>();
    QVERIFY(onboarding);
    // Every page's picture, title and text fit without scrolling: no line is cut at the fold.
    for (int page = 0; page < OnboardingScreen::kPageCount; ++page) {
        onboarding->goToPage(page);
        // The page change must be laid out before the scroll bars reflect it.
        QCoreApplication::processEvents();
        for (QScrollArea *scroll : onboarding->findChildren<QScrollArea *>()) {
            // On failure, the message reports the height the content needs at the viewport's width
            // against the height it has.
            if (scroll->isVisible())
                QVERIFY2(!scroll->verticalScrollBar()->isVisible(),
                         qPrintable(QStringLiteral("page %1 needs %2 of %3 px")
                                        .arg(page)
                                        .arg(scroll->widget()->heightForWidth(scroll->viewport()->width()))
                                        .arg(scroll->viewport()->height())));
        }
    }
    // The last page holds the create button, so the width checks are made there.
    onboarding->goToPage(OnboardingScreen::kPageCount - 1);
    QCoreApplication::processEvents();
    verifyNothingScrollsSideways(onboarding, smallest.width());
    // "Create My Vault" spans the page, inside its margins.
    KitButton *create = onboarding->createButton();
    QVERIFY(create->isVisible());
    // With 24 pixel margins on each side: 420 - 48 = 372, so the button must be at least 372 wide.
    QVERIFY2(create->width() >= smallest.width() - 2 * 24, qPrintable(QString::number(create->width())));

    f.providers->auth().showSetup();
    QCoreApplication::processEvents();
    auto *auth = f.screen<AuthScreen>();
    QVERIFY(auth);
    // A typed password gives the strength meter something to show before it is measured.
    QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("sunny harbour"));
    QCoreApplication::processEvents();
    verifyNothingScrollsSideways(auth, smallest.width());
    // The strength label is as high as its line: nothing is cut at the bottom.
    auto *meter = auth->findChild<StrengthMeter *>();
    QVERIFY(meter && meter->isVisible());
    // A label shorter than its size hint would cut off its bottom line.
    QVERIFY(meter->label()->height() >= meter->label()->sizeHint().height());
    // The main button must be at least as tall as its label needs at its current width.
    QVERIFY(auth->mainButton()->height() >= auth->mainButton()->heightForWidth(auth->mainButton()->width()));

    TaskRunner::run(f.providers->auth().setupMasterPassword(QStringLiteral("sunny harbour 42")));
    QCoreApplication::processEvents();
    auto *recovery = f.screen<RecoveryKeyDisplayScreen>();
    QVERIFY(recovery);
    // The key is revealed so the screen is measured with the key shown.
    recovery->reveal();
    QCoreApplication::processEvents();
    verifyNothingScrollsSideways(recovery, smallest.width());
    // The confirmation's label fits inside its button at both ends.
    KitButton *confirm = recovery->confirmButton();
    // contentFor lays out the label for the button's size; it must use one or two lines and stay
    // inside the button.
    const KitButton::Content content = confirm->contentFor(confirm->size());
    QVERIFY(content.lines >= 1 && content.lines <= 2);
    QVERIFY(confirm->rect().contains(content.label));
    QVERIFY(confirm->height() >= confirm->heightForWidth(confirm->width()));
    // And the button to press is on screen without scrolling.
    const QRect onScreen(confirm->mapTo(recovery, QPoint(0, 0)), confirm->size());
    QVERIFY2(recovery->rect().contains(onScreen), qPrintable(QStringLiteral("confirmation at %1..%2 of %3")
                                                                 .arg(onScreen.top())
                                                                 .arg(onScreen.bottom())
                                                                 .arg(recovery->height())));
}

void SmallestWindowTest::recoverySnackBarsLeaveTheConfirmationFree_data()
{
    QTest::addColumn<QString>("language");
    for (const char *code : {"en", "de", "ar", "ur", "ja"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void SmallestWindowTest::recoverySnackBarsLeaveTheConfirmationFree()
{
    QFETCH(QString, language);
    const QSize smallest(420, 560);
    ShellFixture f;
    f.settings.language = language;
    f.start(true, smallest);
    f.providers->auth().showSetup();
    QCoreApplication::processEvents();
    TaskRunner::run(f.providers->auth().setupMasterPassword(QStringLiteral("sunny harbour 42")));
    QCoreApplication::processEvents();
    auto *recovery = f.screen<RecoveryKeyDisplayScreen>();
    QVERIFY(recovery);
    // The host is found from the recovery screen; current() and currentMessage() are read from it
    // below.
    SnackBarHost *host = SnackBarHost::of(recovery);
    QVERIFY(host);
    KitButton *confirm = recovery->confirmButton();
    QWidget *window = recovery->window();
    // A QVERIFY inside this lambda returns only from the lambda, which is why the test checks
    // currentTestFailed after calling it.
    auto verifyConfirmFree = [&] {
        SnackBar *bar = host->current();
        QVERIFY(bar && bar->isVisible());
        // Both rectangles are mapped into the window's coordinates so they can be compared
        // directly.
        const QRect snack(bar->mapTo(window, QPoint(0, 0)), bar->size());
        const QRect button(confirm->mapTo(window, QPoint(0, 0)), confirm->size());
        QVERIFY2(!snack.intersects(button),
                 qPrintable(QStringLiteral("snack bar %1,%2 %3x%4 over the button %5,%6 %7x%8")
                                .arg(snack.x())
                                .arg(snack.y())
                                .arg(snack.width())
                                .arg(snack.height())
                                .arg(button.x())
                                .arg(button.y())
                                .arg(button.width())
                                .arg(button.height())));
        QVERIFY(window->rect().contains(snack));
        // As tall as its text is drawn: no line is cut at the bottom.
        QCOMPARE(bar->height(), bar->heightForWidth(bar->width()));
    };
    // Pressed before the key was shown: the message must not hide the button just pressed.
    recovery->pressConfirm();
    QCoreApplication::processEvents();
    verifyConfirmFree();
    if (QTest::currentTestFailed())
        return;
    // Copied: the button to press next stays free.
    recovery->reveal();
    QCoreApplication::processEvents();
    recovery->copyKey();
    // Waits until the earlier message has been replaced before requiring the copied message.
    QTRY_VERIFY(host->currentMessage() != AppLocalizations::of(recovery)->viewRecoveryKeyFirst());
    QCOMPARE(host->currentMessage(), AppLocalizations::of(recovery)->recoveryKeyCopied());
    verifyConfirmFree();
}

void SmallestWindowTest::tabItemsShowFocusAndOutlinedIcons()
{
    ShellFixture f;
    // Skips set-up and opens at the smallest size.
    f.start(false, QSize(420, 560));
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QCoreApplication::processEvents();
    auto *shell = f.screen<MainScreen>();
    QVERIFY(shell);
    NavItem *generator = shell->navItem(1);
    // Tab focus means the item can be reached with the keyboard.
    QVERIFY(generator->focusPolicy() & Qt::TabFocus);
    // The unselected look is kept as a baseline for the outline comparison.
    const QImage unselected = generator->grab().toImage();
    // Selected, it draws its filled icon: more ink than the outline.
    shell->selectTab(1);
    // The 300 ms wait lets the selected look finish drawing before anything is grabbed.
    QTest::qWait(300);
    const QRectF pill = generator->pillRect();
    auto ink = [&](const QImage &image) {
        int count = 0;
        // Only the inner icon area is counted: 17 pixels are cut from each side of the pill and 4
        // from the top and bottom.
        const QRect box = pill.toRect().adjusted(17, 4, -17, -4);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel is ink when its blue exceeds its red by more than 40; e.g. (40, 80, 200)
                // counts and (120, 120, 120) does not.
                count += (c.blue() > c.red() + 40) ? 1 : 0;
            }
        return count;
    };
    shell->selectTab(0);
    QTest::qWait(300);
    const QImage outlined = generator->grab().toImage();
    // Deselected again, the item must draw exactly as it did before it was ever selected.
    QCOMPARE(outlined, unselected);
    shell->selectTab(1);
    QTest::qWait(300);
    const QImage filled = generator->grab().toImage();
    QVERIFY2(ink(filled) > ink(outlined), qPrintable(QStringLiteral("%1 %2").arg(ink(filled)).arg(ink(outlined))));
    // Focus shows as a ring.
    shell->selectTab(0);
    QTest::qWait(300);
    const QImage before = generator->grab().toImage();
    generator->setFocus(Qt::TabFocusReason);
    // Focus must change at least one pixel of the item.
    QVERIFY(generator->grab().toImage() != before);
    QTest::keyClick(generator, Qt::Key_Return);
    // Return on the focused item selects its tab.
    QCOMPARE(shell->selectedIndex(), 1);
}

QTEST_MAIN(SmallestWindowTest)
#include "tst_smallest_window.moc"
