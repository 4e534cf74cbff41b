/*
 * Tests the editor's small widgets in isolation: the TOTP code view, the password generator sheet,
 * the category picker, the password history sheet and the passkey card. A fake clock stands in for
 * time wherever a widget reads it, so code steps, the generator's use guard and its timing can be
 * moved by hand, while real waits cover the copy marks. A fake clipboard records each copy. Every
 * widget is built under a root widget that carries an English localization scope, which
 * initTestCase attaches.
 */
#include "features/editor/CategoryPickerSheet.h"
#include "features/editor/CategoryTile.h"
#include "features/editor/PasskeyCardWidget.h"
#include "features/editor/PasswordHistorySheet.h"
#include "features/editor/TotpCodeWidget.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocalizationScope.h"
#include "services/items/PasskeyService.h"
#include "services/items/TotpService.h"
#include "support/FakeClock.h"
#include "support/FakeSecretClipboard.h"
#include "ui/BreakAnywhereText.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordGeneratorSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextDocument>
#include <nlohmann/json.hpp>

namespace {
// Seed shared by the TOTP tests. The expected codes always come from TotpService with the same
// seed, never from literals.
const QString kSeed = QStringLiteral("JBSWY3DPEHPK3PXP");
}

// The editor's small views on a fake clock and clipboard.
class EditorViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Widgets parented to root, and AppLocalizations::of(&root) in the passkey test, read their
    // strings from this English scope.
    void initTestCase()
    {
        scope = std::make_unique<LocalizationScope>(QLocale(QStringLiteral("en")));
        scope->attach(&root);
    }
    void codeFollowsTheStepAfterAStall_data();
    void codeFollowsTheStepAfterAStall();
    void urgencyColours_data();
    void urgencyColours();
    void placeholderCopiesNothing();
    void copiedCodeHasNoBlank();
    void generatorLengthsAndClasses_data();
    void generatorLengthsAndClasses();
    void generatorUseGuard();
    void generatorShowsTheWholePassword_data();
    void generatorShowsTheWholePassword();
    void pickerDragsBetweenItsHeights_data();
    void pickerDragsBetweenItsHeights();
    void pickerMarks_data();
    void pickerMarks();
    void historyCopyMarkMovesAndExpires();
    void historyPasswordsReadAsText_data();
    void historyPasswordsReadAsText();
    void shortCredentialId();
    void testSignatureRaisesSignCount();

private:
    QWidget root;
    std::unique_ptr<LocalizationScope> scope;
};

void EditorViewsTest::codeFollowsTheStepAfterAStall_data()
{
    QTest::addColumn<qint64>("startSeconds");
    QTest::addColumn<qint64>("jumpSeconds");
    // Jumps that land on a later step with fewer than 29 seconds left: the old code would stay.
    QTest::newRow("stall of 95 s") << qint64(1'700'000'010) << qint64(95);
    // 1'700'000'020 + 30 = 1'700'000'050, a jump of exactly one step, so the widget must not keep
    // the old code.
    QTest::newRow("stall of exactly one step") << qint64(1'700'000'020) << qint64(30);
    QTest::newRow("into the next step, 20 s left") << qint64(1'700'000'025) << qint64(15);
}

// The code is taken at the start time, the clock jumps, and tick() is called by hand. The shown
// code and the remaining seconds must then match what the service computes for the new time.
void EditorViewsTest::codeFollowsTheStepAfterAStall()
{
    QFETCH(qint64, startSeconds);
    QFETCH(qint64, jumpSeconds);
    // FakeClock counts milliseconds, so seconds are scaled by 1000 here and in advance().
    FakeClock clock(startSeconds * 1000);
    FakeSecretClipboard clipboard;
    TotpCodeWidget view(kSeed, QStringLiteral("Code"), clock, clipboard, &root);
    QCOMPARE(view.code(), *TotpService::generateCodeAt(kSeed, startSeconds));
    clock.advance(jumpSeconds * 1000);
    view.tick();
    QCOMPARE(view.code(), *TotpService::generateCodeAt(kSeed, startSeconds + jumpSeconds));
    QCOMPARE(view.remainingSeconds(), TotpService::getRemainingSeconds(clock));
}

void EditorViewsTest::urgencyColours_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QColor>("color");
    // The rows sit on either side of each boundary: up to 5 s gives the first colour, 6 to 10 the
    // second, and 11 the third.
    QTest::newRow("5") << 5 << QColor(0xFFFF5252u);
    QTest::newRow("1") << 1 << QColor(0xFFFF5252u);
    QTest::newRow("6") << 6 << QColor(0xFFFFC107u);
    QTest::newRow("10") << 10 << QColor(0xFFFFC107u);
    QTest::newRow("11") << 11 << QColor(0xFF10B981u);
}

void EditorViewsTest::urgencyColours()
{
    QFETCH(int, seconds);
    QFETCH(QColor, color);
    QCOMPARE(TotpCodeWidget::urgencyColor(seconds), color);
}

void EditorViewsTest::placeholderCopiesNothing()
{
    FakeClock clock;
    FakeSecretClipboard clipboard;
    // A seed that is not valid base32 shows kPlaceholder. Copying it must leave the clipboard
    // empty and set no copied mark.
    TotpCodeWidget view(QStringLiteral("not base32 !"), QStringLiteral("Code"), clock, clipboard, &root);
    QCOMPARE(view.code(), TotpCodeWidget::kPlaceholder);
    view.copyCode();
    QVERIFY(clipboard.copies.isEmpty());
    QVERIFY(!view.isCopied());
}

void EditorViewsTest::copiedCodeHasNoBlank()
{
    FakeClock clock;
    FakeSecretClipboard clipboard;
    TotpCodeWidget view(kSeed, QStringLiteral("Code"), clock, clipboard, &root);
    view.copyCode();
    // Exactly one copy is made, equal to the shown code, and the copied mark must clear by itself
    // within 4 s.
    QCOMPARE(clipboard.copies, QStringList{view.code()});
    QVERIFY(!clipboard.copies.first().contains(QLatin1Char(' ')));
    QVERIFY(view.isCopied());
    QTRY_VERIFY_WITH_TIMEOUT(!view.isCopied(), 4000);
}

void EditorViewsTest::generatorLengthsAndClasses_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("classes");
    // The rows cover the opening length, both bounds, and a run with the three other classes off.
    // Only that last row checks the characters: all lower case.
    QTest::newRow("opening") << 16 << true;
    QTest::newRow("shortest") << 8 << true;
    QTest::newRow("longest") << 64 << true;
    QTest::newRow("lower case only") << 30 << false;
}

void EditorViewsTest::generatorLengthsAndClasses()
{
    QFETCH(int, length);
    QFETCH(bool, classes);
    FakeClock clock;
    PasswordGeneratorSheet sheet(clock, false, &root);
    if (!classes)
        sheet.setClasses(false, false, false);
    sheet.slider()->setValue(length);
    QCOMPARE(sheet.password().size(), length);
    for (const QChar c : sheet.password()) {
        if (!classes)
            QVERIFY2(c.isLower(), qPrintable(sheet.password()));
    }
}

void EditorViewsTest::generatorUseGuard()
{
    FakeClock clock;
    PasswordGeneratorSheet sheet(clock, true, &root);
    // Built with true as its second argument, the sheet has a create-item button.
    QVERIFY(sheet.createItemButton());
    QSignalSpy used(&sheet, &PasswordGeneratorSheet::used);
    // Trace: a press at t=0 emits (1). At t=499 a press is ignored. generate() lifts the guard, so
    // a press at once emits (2) with the new password. At t=999, 500 ms after that, a press emits
    // (3), so 500 ms is enough.
    sheet.pressUse();
    clock.advance(499);
    sheet.pressUse();
    QCOMPARE(used.size(), 1);
    sheet.generate(); // a new password is accepted at once
    sheet.pressUse();
    QCOMPARE(used.size(), 2);
    QCOMPARE(used.last().first().toString(), sheet.password());
    clock.advance(500);
    sheet.pressUse();
    QCOMPARE(used.size(), 3);
}

void EditorViewsTest::generatorShowsTheWholePassword_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("length");
    QTest::newRow("narrow window, 64") << 420 << 64;
    QTest::newRow("wide window, 64") << 700 << 64;
    QTest::newRow("narrow window, 16") << 420 << 16;
}

void EditorViewsTest::generatorShowsTheWholePassword()
{
    QFETCH(int, windowWidth);
    QFETCH(int, length);
    QWidget window;
    scope->attach(&window);
    window.resize(windowWidth, 800);
    auto *overlay = new OverlayHost(&window);
    window.show();
    FakeClock clock;
    auto *sheet = new PasswordGeneratorSheet(clock, false);
    // Shown as an overlay bottom sheet, with a short wait so that it lays out before the length
    // changes.
    overlay->showBottomSheet(sheet, {});
    QTest::qWait(10);
    // Lengthened while open: the sheet grows to hold the new lines.
    sheet->slider()->setValue(length);
    BreakAnywhereText *shown = sheet->shownPassword();
    // Waits until the text box's height equals its height for its own width, meaning the resize
    // after lengthening has taken effect.
    QTRY_COMPARE(shown->height(), shown->heightForWidth(shown->width()));
    QCOMPARE(shown->text(), sheet->password());
    QCOMPARE(shown->text().size(), length);
    // Every line lies inside the window, none cut off at its side or bottom.
    const QRect inWindow(shown->mapTo(&window, QPoint()), shown->size());
    QVERIFY2(window.rect().contains(inWindow), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                              .arg(inWindow.x())
                                                              .arg(inWindow.y())
                                                              .arg(inWindow.width())
                                                              .arg(inWindow.height())));
    QVERIFY(shown->document()->size().height() <= shown->viewport()->height());
    // One pixel of slack on the width allows for rounding of the document's fractional width.
    QVERIFY(shown->document()->size().width() <= shown->viewport()->width() + 1);
    // At both window widths, 64 characters must wrap onto two lines or more.
    if (length == 64)
        QVERIFY(shown->lineCount() >= 2);
}

void EditorViewsTest::pickerDragsBetweenItsHeights_data()
{
    // How far the handle is dragged up (a share of the window's height, negative: down) and the
    // share of the window the sheet then takes (0: dismissed).
    QTest::addColumn<qreal>("rise");
    // Worked with the 800 px window: the sheet opens at 600 (0.75). Up 400 px would reach 1000 but
    // stops at 760 (0.95). Down 160 gives 440 (0.55). Down 280 gives 320 (0.40). Down 400 would
    // give 200, below that bound, so the sheet is dismissed.
    QTest::addColumn<qreal>("share");
    QTest::newRow("opens at three quarters") << 0.0 << 0.75;
    QTest::newRow("up, to the top bound") << 0.5 << 0.95;
    QTest::newRow("down a little") << -0.2 << 0.55;
    QTest::newRow("down to the bottom bound") << -0.35 << 0.40;
    QTest::newRow("down below it is dismissed") << -0.5 << 0.0;
}

void EditorViewsTest::pickerDragsBetweenItsHeights()
{
    QFETCH(qreal, rise);
    QFETCH(qreal, share);
    QWidget window;
    scope->attach(&window);
    window.resize(600, 800);
    auto *overlay = new OverlayHost(&window);
    window.show();
    // The outer optional is set when the callback runs, and the inner one stays empty when the
    // sheet is dismissed without a choice.
    std::optional<std::optional<QString>> answer;
    CategoryPickerSheet::show(&window, std::nullopt, [&answer](std::optional<QString> type) { answer = type; });
    QWidget *picker = window.findChild<CategoryPickerSheet *>();
    QVERIFY(picker);
    // Height and the drag handle belong to the picker's parent sheet, not to the picker itself.
    QWidget *sheet = picker->parentWidget();
    QTRY_COMPARE(sheet->height(), 600);
    QWidget *handle = sheet->findChild<QWidget *>(QStringLiteral("SheetHandle"));
    QVERIFY(handle);
    const QPoint start(handle->width() / 2, 14);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // One move: the handle rides on the sheet, so later positions relative to it would shift.
    QTest::mouseMove(handle, start - QPoint(0, int(rise * 800)));
    QTest::mouseRelease(handle, Qt::LeftButton);
    if (share == 0.0) {
        QTRY_COMPARE(overlay->modalCount(), 0);
        QVERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
        return;
    }
    QCOMPARE(overlay->modalCount(), 1);
    // The sheet keeps its bottom edge on the window's bottom at each height.
    QTRY_COMPARE(sheet->height(), int(share * 800));
    QCOMPARE(sheet->geometry().bottom(), window.rect().bottom());
}

void EditorViewsTest::pickerMarks_data()
{
    QTest::addColumn<std::optional<QString>>("selected");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("identity") << std::optional<QString>(QStringLiteral("identity")) << QStringList{"identity"};
    QTest::newRow("none") << std::optional<QString>() << QStringList();
    // A template type marks no tile, just as no selection does: only a matching built-in category
    // type is marked.
    QTest::newRow("template type") << std::optional<QString>(QStringLiteral("template_github")) << QStringList();
}

void EditorViewsTest::pickerMarks()
{
    QFETCH(std::optional<QString>, selected);
    QFETCH(QStringList, marked);
    CategoryPickerSheet sheet(selected, &root, &root);
    const QList<CategoryTile *> tiles = sheet.findChildren<CategoryTile *>();
    QCOMPARE(tiles.size(), 16);
    QStringList found;
    for (CategoryTile *tile : tiles) {
        if (tile->isMarked())
            found << tile->categoryType();
    }
    QCOMPARE(found, marked);
    QSignalSpy chosen(&sheet, &CategoryPickerSheet::chosen);
    tiles.first()->click();
    // The first emission's first argument. The first of the 16 tiles chooses "credential".
    QCOMPARE(chosen.value(0).value(0).toString(), QStringLiteral("credential"));
}

void EditorViewsTest::historyCopyMarkMovesAndExpires()
{
    FakeSecretClipboard clipboard;
    // The second entry has no changedAt, so the sheet must cope with one that lacks it.
    QList<nlohmann::ordered_json> history{{{"password", "one"}, {"changedAt", 5}}, {{"password", "two"}}};
    PasswordHistorySheet sheet(
        history, clipboard, [](qint64) { return QStringLiteral("then"); }, &root, &root);
    QCOMPARE(sheet.shownPassword(0), QStringLiteral("••••••••••••"));
    sheet.toggleRevealed(0);
    QCOMPARE(sheet.shownPassword(0), QStringLiteral("one"));
    sheet.copy(0);
    QCOMPARE(sheet.copiedIndex(), 0);
    // The first copy is at 0 s and the second at 1.5 s. By 3.3 s the first copy's timer has fired,
    // yet the mark stays on card 1 until its own timer clears it.
    QTest::qWait(1500);
    sheet.copy(1);
    QCOMPARE(sheet.copiedIndex(), 1);
    QCOMPARE(clipboard.copies, (QStringList{"one", "two"}));
    // The first copy's timer runs out here; it must not clear the second card's mark.
    QTest::qWait(1800);
    QCOMPARE(sheet.copiedIndex(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(sheet.copiedIndex(), std::nullopt, 3000);
}

void EditorViewsTest::historyPasswordsReadAsText_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text") << QByteArray(R"({"password":"pw"})") << QStringLiteral("pw");
    QTest::newRow("number") << QByteArray(R"({"password":1234})") << QStringLiteral("1234");
    QTest::newRow("boolean") << QByteArray(R"({"password":true})") << QStringLiteral("true");
    // Null and a missing key both show an empty string, and that empty string is still what gets
    // copied. Numbers and booleans are shown as their JSON text.
    QTest::newRow("null") << QByteArray(R"({"password":null})") << QString();
    QTest::newRow("missing") << QByteArray(R"({"changedAt":5})") << QString();
}

void EditorViewsTest::historyPasswordsReadAsText()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, shown);
    FakeSecretClipboard clipboard;
    PasswordHistorySheet sheet(
        {nlohmann::ordered_json::parse(entry.toStdString())}, clipboard, [](qint64) { return QString(); }, &root,
        &root);
    sheet.toggleRevealed(0);
    QCOMPARE(sheet.shownPassword(0), shown);
    sheet.copy(0);
    QTRY_COMPARE(clipboard.copies, QStringList{shown});
}

void EditorViewsTest::shortCredentialId()
{
    // 43 characters: digits in the first 10, "ABCDEFGH" in the last 8 at 35–42. They shorten to
    // the first 10, an ellipsis and the last 8, while a short id is returned unchanged.
    const QString id =
        QString(43, QLatin1Char('a')).replace(0, 10, QStringLiteral("0123456789")).replace(35, 8, "ABCDEFGH");
    QCOMPARE(PasskeyCardWidget::shortCredentialId(id), QStringLiteral("0123456789…ABCDEFGH"));
    QCOMPARE(PasskeyCardWidget::shortCredentialId(QStringLiteral("short")), QStringLiteral("short"));
}

void EditorViewsTest::testSignatureRaisesSignCount()
{
    FakeSecretClipboard clipboard;
    const PasskeyCredential passkey =
        PasskeyService::createPasskey(QStringLiteral("shop.example"), QStringLiteral("Shop"), QStringLiteral("ann"));
    PasskeyCardWidget card(passkey, clipboard, AppLocalizations::of(&root), &root);
    QSignalSpy updated(&card, &PasskeyCardWidget::updated);
    // The signature test runs at once: one updated emission with the sign count raised by one, and
    // the card no longer testing afterwards.
    card.testSignature();
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.first().first().value<PasskeyCredential>().signCount, passkey.signCount + 1);
    QVERIFY(!card.isTesting());
}

QTEST_MAIN(EditorViewsTest)
#include "tst_editor_views.moc"
