/*
 * Exercises the kit's controls through real widgets, layouts and screen grabs. KitButton is
 * checked through contentFor, which gives the icon and label rectangles and the line count for a
 * size, together with sizeHint and heightForWidth, in both reading directions and several
 * languages. GlowContainer and press tints are checked through pixel colours of grabbed pages, and
 * scroll bars through the style's sub-control rectangles and the theme's handle colour.
 * SnackBarHost placement, sizing and tone colours follow, then keyboard and focus handling in
 * OverlayHost dialogs and PasswordFieldBox. Because AppFonts and AppTheme hold global state, init
 * resets both before each test function, and tests that change either put it back at their end.
 */
#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/GlowContainer.h"
#include "ui/KitButton.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"
#include "ui/SnackBar.h"
#include "ui/SnackBarHost.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

// The kit's controls as a user meets them: button contents in both directions, glows and
// tints inside their shapes, snack bars, and the keyboard in dialogs and password boxes.
class KitControlsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void iconAndLabelStayTogether_data();
    void iconAndLabelStayTogether();
    void shortLabelFitsOnOneLineAtItsOwnSize_data();
    void shortLabelFitsOnOneLineAtItsOwnSize();
    void longLabelWrapsAndButtonGrows();
    void aButtonMeasuresWhatItShowsNow_data();
    void aButtonMeasuresWhatItShowsNow();
    void glowReachesBeyondTheBox();
    void glowOfABoxHiddenBeforeItsPageShowsIsNotDrawn();
    void pressTintStaysInsideTheRoundedShape();
    void busyButtonTurnsARing();
    void scrollBarsAreThinRoundedAndInTheTheme_data();
    void scrollBarsAreThinRoundedAndInTheTheme();
    void snackBarSitsAtTheBottomSizedToItsText_data();
    void snackBarSitsAtTheBottomSizedToItsText();
    void snackBarTonesReadInBothThemes_data();
    void snackBarTonesReadInBothThemes();
    void snackBarLeavesTheNextControlFree_data();
    void snackBarLeavesTheNextControlFree();
    void dialogKeyboard_data();
    void dialogKeyboard();
    void clickInPasswordBoxPaddingFocusesField_data();
    void clickInPasswordBoxPaddingFocusesField();
    void eyeButtonIsReachedWithTab();
};

// Resets the global language and theme so a test that changed them cannot affect the next one.
void KitControlsTest::init()
{
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
    AppTheme::apply(false);
}

void KitControlsTest::iconAndLabelStayTogether_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("trailing");
    QTest::addColumn<bool>("iconOnRight");
    // The leading icon sits at the reading start, so on the right in right to left; a trailing
    // arrow sits at the reading end, so on the right in left to right and on the left in right to
    // left.
    QTest::newRow("ltr, leading icon") << Qt::LeftToRight << false << false;
    QTest::newRow("rtl, leading icon") << Qt::RightToLeft << false << true;
    QTest::newRow("ltr, trailing arrow") << Qt::LeftToRight << true << true;
    QTest::newRow("rtl, trailing arrow") << Qt::RightToLeft << true << false;
}

void KitControlsTest::iconAndLabelStayTogether()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, trailing);
    QFETCH(bool, iconOnRight);
    KitButton button(KitButton::Kind::outlined);
    button.setLayoutDirection(direction);
    // Each direction gets a label in its own script, so the label is measured as it would be
    // shown.
    button.setText(direction == Qt::RightToLeft ? QStringLiteral("نسخ إلى الحافظة")
                                                : QStringLiteral("Copy to clipboard"));
    button.setIconName(QStringLiteral("content_copy"));
    button.setIconTrailing(trailing);
    // 400 pixels is far wider than the icon and label, so a group pushed to one side would be
    // seen.
    const QSize size(400, 56);
    const KitButton::Content content = button.contentFor(size);
    QVERIFY(!content.icon.isNull());
    // One group: the icon right beside the label, both around the centre.
    const int gap =
        iconOnRight ? content.icon.left() - content.label.right() - 1 : content.label.left() - content.icon.right() - 1;
    // The gap counts the pixels strictly between the two rectangles, since QRect::right() is left
    // plus width minus one: label right 190 and icon left 199 give 199 - 190 - 1 = 8.
    QVERIFY2(gap >= 4 && gap <= 12, qPrintable(QString::number(gap)));
    const QRect group = content.icon.united(content.label);
    // The united group's centre must lie within 2 pixels of x = 200, the middle of the 400-wide
    // button.
    QVERIFY(qAbs(group.center().x() - size.width() / 2) <= 2);
    QCOMPARE(content.lines, 1);
}

void KitControlsTest::shortLabelFitsOnOneLineAtItsOwnSize_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("arrow");
    QTest::newRow("en skip") << "en"
                             << "Skip" << false;
    QTest::newRow("de skip") << "de" << QStringLiteral("Überspringen") << false;
    QTest::newRow("ar skip") << "ar" << QStringLiteral("تخطي") << false;
    QTest::newRow("ar next, arrow") << "ar" << QStringLiteral("التالي") << true;
    QTest::newRow("ur skip") << "ur" << QStringLiteral("چھوڑیں") << false;
    QTest::newRow("ur next, arrow") << "ur" << QStringLiteral("اگلا") << true;
    QTest::newRow("ja next, arrow") << "ja" << QStringLiteral("次へ") << true;
}

void KitControlsTest::shortLabelFitsOnOneLineAtItsOwnSize()
{
    QFETCH(QString, language);
    QFETCH(QString, label);
    QFETCH(bool, arrow);
    // The language is set before any widget is made, and reset to English at the end because it is
    // global.
    AppFonts::applyUiLanguage(QLocale(language));
    AppTheme::apply(false);
    QWidget window;
    // The direction follows the label's script, so the Arabic and Urdu rows lay out right to left.
    window.setLayoutDirection(label.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QHBoxLayout(&window);
    // The stretch before the button leaves it only the width it asks for, at the row's far end.
    layout->addStretch();
    auto *button = new KitButton(KitButton::Kind::text, &window);
    button->setText(label);
    if (arrow) {
        button->setIconName(QStringLiteral("arrow_forward"));
        button->setIconTrailing(true);
        button->setIconSize(QSize(18, 18));
    }
    layout->addWidget(button);
    window.resize(420, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Laid out at the width it asked for, the word stays whole on one line, inside the button.
    QVERIFY(button->width() <= button->sizeHint().width() + 1);
    const KitButton::Content content = button->contentFor(button->size());
    QCOMPARE(content.lines, 1);
    QVERIFY(button->rect().contains(content.label));
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
}

void KitControlsTest::longLabelWrapsAndButtonGrows()
{
    KitButton button(KitButton::Kind::filled);
    button.setMinimumHeight(56);
    button.setIconName(QStringLiteral("check_circle"));
    button.setText(QStringLiteral("Ich habe ihn sicher aufbewahrt und möchte fortfahren"));
    // At 2000 pixels the long label fits on one line; at 260 it must wrap to two lines and the
    // height must grow.
    const int oneLine = button.heightForWidth(2000);
    const int narrow = button.heightForWidth(260);
    QCOMPARE(button.contentFor(QSize(2000, oneLine)).lines, 1);
    const KitButton::Content wrapped = button.contentFor(QSize(260, narrow));
    QCOMPARE(wrapped.lines, 2);
    QVERIFY(narrow > oneLine);
    // The label lies wholly inside the button, not cut at either end.
    QVERIFY(QRect(0, 0, 260, narrow).contains(wrapped.label));
    // The minimum width is below 260, so a layout may narrow the button that far and rely on
    // wrapping instead of requiring the label's full width.
    QVERIFY(button.minimumSizeHint().width() < 260);
}

void KitControlsTest::aButtonMeasuresWhatItShowsNow_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("longer label") << QStringLiteral("text");
    QTest::newRow("larger font") << QStringLiteral("font");
    QTest::newRow("right to left") << QStringLiteral("direction");
}

void KitControlsTest::aButtonMeasuresWhatItShowsNow()
{
    QFETCH(QString, change);
    // Builds a button showing Save and, when asked, applies the row's change at once; the button
    // that is never measured before the change serves as the reference.
    const auto made = [&change](bool changed) {
        auto *button = new KitButton(KitButton::Kind::filled);
        button->setText(QStringLiteral("Save"));
        if (!changed)
            return button;
        if (change == QLatin1String("text")) {
            button->setText(QStringLiteral("Keep it and go on to the next step"));
        } else if (change == QLatin1String("font")) {
            QFont font = button->font();
            font.setPixelSize(30);
            button->setFont(font);
        } else {
            button->setText(QStringLiteral("\u0627\u062D\u0641\u0638 \u0648\u062A\u0627\u0628\u0639"));
            button->setLayoutDirection(Qt::RightToLeft);
        }
        return button;
    };
    // Measured before the change, then changed: it answers as a button made that way.
    std::unique_ptr<KitButton> button(made(false));
    (void)button->sizeHint();
    (void)button->heightForWidth(120);
    (void)button->contentFor(QSize(120, 60));
    // The reference button is made already changed, so its answers are what the measured button
    // must give after the same change.
    const std::unique_ptr<KitButton> fresh(made(true));
    // The change is applied to the measured button using the reference's own values, so both end
    // with the same text, font and direction.
    if (change == QLatin1String("text")) {
        button->setText(fresh->text());
    } else if (change == QLatin1String("font")) {
        button->setFont(fresh->font());
    } else {
        button->setText(fresh->text());
        button->setLayoutDirection(Qt::RightToLeft);
    }
    // Size hint, height for width 120, label rectangle and line count must all match the
    // reference; any answer kept from the earlier measurement would differ here.
    QCOMPARE(button->sizeHint(), fresh->sizeHint());
    QCOMPARE(button->heightForWidth(120), fresh->heightForWidth(120));
    QCOMPARE(button->contentFor(QSize(120, 60)).label, fresh->contentFor(QSize(120, 60)).label);
    QCOMPARE(button->contentFor(QSize(120, 60)).lines, fresh->contentFor(QSize(120, 60)).lines);
}

void KitControlsTest::glowReachesBeyondTheBox()
{
    // Dark theme on a black page filled through the palette, so any pixel with a blue channel
    // above 20 outside the box was painted by the glow.
    AppTheme::apply(true);
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    page.setPalette(palette);
    page.resize(400, 200);
    auto *layout = new QVBoxLayout(&page);
    // The 40 and 60 pixel margins leave room around the box where the glow can show.
    layout->setContentsMargins(40, 60, 40, 60);
    auto *button = new KitButton(KitButton::Kind::filled);
    button->setText(QStringLiteral("Unlock"));
    button->setMinimumHeight(56);
    auto *glow = new GlowContainer(button, 16, &page);
    layout->addWidget(glow);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage shot = page.grab().toImage();
    const QRect box = glow->geometry();
    // Above the box's middle and beside it, the blue glow shows on the black page.
    const QColor above = shot.pixelColor(box.center().x(), box.top() - 6);
    // Samples 6 pixels outside the box, above its middle and left of its middle.
    const QColor beside = shot.pixelColor(box.left() - 6, box.center().y());
    QVERIFY2(above.blue() > 20, qPrintable(above.name()));
    QVERIFY2(beside.blue() > 20, qPrintable(beside.name()));
    AppTheme::apply(false);
}

void KitControlsTest::glowOfABoxHiddenBeforeItsPageShowsIsNotDrawn()
{
    AppTheme::apply(true);
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    page.setPalette(palette);
    page.resize(400, 300);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(40, 60, 40, 60);
    // The stretch pushes the box to the bottom of the page, away from where it would sit without
    // it.
    layout->addStretch();
    auto *button = new KitButton(KitButton::Kind::filled);
    button->setText(QStringLiteral("Create"));
    button->setMinimumHeight(56);
    auto *glow = new GlowContainer(button, 16, &page);
    layout->addWidget(glow);
    // Hidden before the page was ever shown, as a page shows its button only on its last step.
    glow->hide();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage shot = page.grab().toImage();
    // Nothing but the black page anywhere: no glow where the box was first placed.
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            QVERIFY2(shot.pixelColor(x, y) == QColor(Qt::black), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
    // Shown later, it glows where its box is.
    glow->show();
    // Lets the show and the layout it triggers be processed before grabbing.
    QCoreApplication::processEvents();
    const QImage shown = page.grab().toImage();
    QVERIFY(shown.pixelColor(glow->geometry().center().x(), glow->geometry().top() - 6).blue() > 20);
    AppTheme::apply(false);
}

void KitControlsTest::pressTintStaysInsideTheRoundedShape()
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    page.resize(300, 100);
    auto *button = new KitButton(KitButton::Kind::text, &page);
    button->setText(QStringLiteral("Forgot master password?"));
    // A radius of 28 on a button 56 high makes both ends half circles.
    button->setRadius(28);
    button->setGeometry(20, 20, 260, 56);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // setDown shows the pressed state without sending a mouse event.
    button->setDown(true);
    const QImage shot = page.grab().toImage();
    // The corner of the box lies outside the pill: it keeps the page's colour.
    QCOMPARE(shot.pixelColor(21, 21), QColor(Qt::white));
    // The middle of the pill is tinted.
    QVERIFY(shot.pixelColor(25, 48) != QColor(Qt::white));
    button->setDown(false);
}

void KitControlsTest::busyButtonTurnsARing()
{
    QWidget page;
    page.resize(300, 100);
    auto *button = new KitButton(KitButton::Kind::filled, &page);
    button->setText(QStringLiteral("Unlock Vault"));
    button->setIconName(QStringLiteral("lock_open"));
    button->setGeometry(10, 10, 280, 56);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // While busy, two grabs of the icon rectangle taken 150 ms apart must differ, so the ring is
    // animating; the icon rectangle must also stay non-empty.
    button->setBusy(true);
    const QRect icon = button->contentFor(button->size()).icon;
    QVERIFY(!icon.isNull());
    const QImage first = button->grab(icon).toImage();
    QTest::qWait(150);
    const QImage later = button->grab(icon).toImage();
    QVERIFY2(first != later, "the busy ring stands still");
}

void KitControlsTest::scrollBarsAreThinRoundedAndInTheTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::newRow("light, vertical") << false << Qt::Vertical;
    QTest::newRow("dark, vertical") << true << Qt::Vertical;
    QTest::newRow("light, horizontal") << false << Qt::Horizontal;
    QTest::newRow("dark, horizontal") << true << Qt::Horizontal;
}

void KitControlsTest::scrollBarsAreThinRoundedAndInTheTheme()
{
    QFETCH(bool, dark);
    QFETCH(Qt::Orientation, orientation);
    AppTheme::apply(dark);
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(300, 240);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(&window);
    auto *content = new QWidget;
    // The content is far larger than the viewport along one axis only, so the scroll bar under
    // test is shown.
    content->setFixedSize(orientation == Qt::Vertical ? QSize(200, 2000) : QSize(2000, 150));
    area->setWidget(content);
    layout->addWidget(area);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    QVERIFY(bar->isVisible());
    const int thickness = orientation == Qt::Vertical ? bar->width() : bar->height();
    QVERIFY2(thickness <= 12, qPrintable(QStringLiteral("scroll bar %1 px thick").arg(thickness)));

    // The option is filled by hand from the bar's own state, so the style's sub-control rectangles
    // are those of this bar.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = orientation;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    // No arrows at either end.
    for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        const QRect rect = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar);
        // An arrow counts as absent when its rectangle is empty in either dimension.
        QVERIFY2(rect.width() <= 0 || rect.height() <= 0, "the scroll bar draws an arrow button");
    }
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QVERIFY(handle.isValid());

    // The handle is the theme's muted colour over the page, not the default grey, and its
    // ends are rounded: the very corner shows the page.
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = bar->mapTo(&window, QPoint(0, 0));
    const AppTheme::Colors &c = AppTheme::current();
    const QColor handleColor = AppTheme::scrollHandle(c, false);
    // The expected handle colour is the theme's handle colour laid over the page background by its
    // alpha, channel by channel: alpha 0.5, handle 0 over page 255 gives qRound(127.5) = 128.
    const qreal alpha = handleColor.alphaF();
    auto over = [&](int handleChannel, int pageChannel) {
        return qRound(alpha * handleChannel + (1 - alpha) * pageChannel);
    };
    const QColor page = c.pageBackground;
    const QColor expected(over(handleColor.red(), page.red()), over(handleColor.green(), page.green()),
                          over(handleColor.blue(), page.blue()));
    // Distance is the largest difference of any one colour channel.
    auto distance = [](const QColor &a, const QColor &b) {
        return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
    };
    const QColor middle = shot.pixelColor(origin + handle.center());
    // Up to 8 per channel is allowed for antialiasing and rounding.
    QVERIFY2(distance(middle, expected) <= 8,
             qPrintable(QStringLiteral("handle %1, expected %2").arg(middle.name(), expected.name())));
    const QColor corner = shot.pixelColor(origin + handle.topLeft());
    // The very top-left pixel of the handle's rectangle must be nearer the page than the handle
    // colour, which a square handle would not give.
    QVERIFY2(distance(corner, page) < distance(corner, expected),
             qPrintable(QStringLiteral("square handle corner %1").arg(corner.name())));
    AppTheme::apply(false);
}

void KitControlsTest::snackBarSitsAtTheBottomSizedToItsText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("inset");
    QTest::addColumn<QString>("styleSheet");
    QTest::newRow("short, wide window") << "Recovery key copied" << QSize(960, 720) << 0 << QString();
    QTest::newRow("long, smallest window")
        << "Bitte sehen Sie sich zuerst Ihren Wiederherstellungsschlüssel an und schreiben Sie ihn auf"
        << QSize(420, 560) << 0 << QString();
    QTest::newRow("Urdu, above the tab bar")
        << QStringLiteral("براہ کرم پہلے بازیابی کلید دیکھ کر نوٹ کریں") << QSize(420, 560) << 68 << QString();
    QTest::newRow("Urdu, a line that barely fits the smallest window")
        << QStringLiteral("بازیابی کلید کلپ بورڈ پر کاپی ہو گئی (60 سیکنڈ میں صاف ہو جائے گی)") << QSize(420, 560) << 0
        << QString();
    // A face that arrives only with the polish (a style sheet's) is the one measured.
    QTest::newRow("face from a style sheet") << "Recovery key copied to the clipboard" << QSize(420, 560) << 0
                                             << "QWidget { font-family: \"DejaVu Sans Mono\"; }";
}

void KitControlsTest::snackBarSitsAtTheBottomSizedToItsText()
{
    QFETCH(QString, message);
    QFETCH(QSize, area);
    QFETCH(int, inset);
    QFETCH(QString, styleSheet);
    // A right-to-left message switches the UI language to Urdu so the bar is measured in that
    // language's font.
    if (message.isRightToLeft())
        AppFonts::applyUiLanguage(QLocale(QStringLiteral("ur")));
    QWidget window;
    window.setStyleSheet(styleSheet);
    window.resize(area);
    window.show();
    auto *host = new SnackBarHost(&window);
    host->setBottomInset(inset);
    host->show(message);
    SnackBar *bar = host->current();
    QVERIFY(bar);
    (void)bar->grab(); // as a frame on screen: polished, in its final font
    const QRect frame = bar->geometry();
    QCOMPARE(frame.bottom(), area.height() - 1 - inset - SnackBarHost::kBottomGap);
    QVERIFY(qAbs(frame.center().x() - area.width() / 2) <= 1);
    // At least 16 pixels stay free on each side of the bar.
    QVERIFY(frame.left() >= 16 && frame.right() < area.width() - 15);
    // Tall enough for every line of its text with the padding; never a thin strip.
    const QRectF text = bar->textRectFor(frame.width());
    // The minus one allows for rounding the text rectangle's fractional height; the next check
    // sets a floor of one font line plus padding.
    QVERIFY(frame.height() >= text.height() + 2 * SnackBar::kPaddingY - 1);
    QVERIFY(frame.height() >= QFontMetrics(bar->font()).height() + 2 * SnackBar::kPaddingY - 2);
    // A short message gets a card of its own size, not the widest one.
    if (message.size() < 30)
        QVERIFY(frame.width() < 400);
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
}

void KitControlsTest::snackBarTonesReadInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<SnackBar::Tone>("tone");
    QTest::addColumn<QColor>("fill");
    for (bool dark : {false, true}) {
        const AppTheme::Colors &c = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        const char *theme = dark ? "dark" : "light";
        QTest::addRow("%s, plain", theme) << dark << SnackBar::Tone::plain << c.inverseSurface;
        QTest::addRow("%s, success", theme) << dark << SnackBar::Tone::success << AppTheme::success;
        QTest::addRow("%s, warning", theme) << dark << SnackBar::Tone::warning << AppTheme::warning;
        QTest::addRow("%s, error", theme) << dark << SnackBar::Tone::error << AppTheme::error;
    }
}

void KitControlsTest::snackBarTonesReadInBothThemes()
{
    QFETCH(bool, dark);
    QFETCH(SnackBar::Tone, tone);
    QFETCH(QColor, fill);
    AppTheme::apply(dark);
    const AppTheme::Colors &c = AppTheme::current();
    // Plain takes the theme's inverseSurface, the other tones colours shared by both themes; each
    // fill must pair with an ink of at least 4.5 to 1 contrast.
    QCOMPARE(SnackBar::fillFor(tone, c), fill);
    const QColor ink = SnackBar::inkFor(tone, c);
    const qreal contrast = AppTheme::contrastRatio(fill, ink);
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("text contrast %1 on %2").arg(contrast).arg(fill.name())));

    QWidget window;
    window.resize(420, 560);
    window.show();
    auto *host = new SnackBarHost(&window);
    host->show(QStringLiteral("Backup finished: 12 items"), tone);
    SnackBar *bar = host->current();
    QVERIFY(bar);
    QCOMPARE(bar->tone(), tone);
    const QImage shot = bar->grab().toImage();
    // The card is painted in the tone's colour and its text in the readable ink.
    QCOMPARE(shot.pixelColor(4, shot.height() / 2).rgb(), fill.rgb());
    const QRect text = bar->textRectFor(bar->width()).toRect();
    // Only pixels exactly in the ink colour count; over 20 of them inside the text rectangle shows
    // the message is drawn in that ink, even though antialiased edges differ.
    int inked = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            inked += shot.pixelColor(x, y).rgb() == ink.rgb() ? 1 : 0;
    QVERIFY2(inked > 20, "the message is not drawn in its ink");
    AppTheme::apply(false);
}

void KitControlsTest::snackBarLeavesTheNextControlFree_data()
{
    QTest::addColumn<QRect>("control");
    QTest::addColumn<bool>("lifted");
    QTest::newRow("button at the bottom: above it") << QRect(24, 480, 372, 56) << true;
    QTest::newRow("button just off the bar's place: no move") << QRect(24, 300, 372, 56) << false;
    QTest::newRow("button reaching into the bar's top: above it") << QRect(24, 450, 372, 56) << true;
}

void KitControlsTest::snackBarLeavesTheNextControlFree()
{
    QFETCH(QRect, control);
    QFETCH(bool, lifted);
    QWidget window;
    window.resize(420, 560);
    auto *button = new QWidget(&window);
    button->setGeometry(control);
    window.show();
    auto *host = new SnackBarHost(&window);
    // The button is handed to the host as the control the bar must leave free.
    host->show(QStringLiteral("Recovery key copied"), SnackBarHost::kDefaultDurationMs, button);
    const QRect bar = host->current()->geometry();
    QVERIFY(!bar.intersects(control));
    // Without a control in the way, the bar's bottom row rests kBottomGap above the last row of
    // the 560-pixel window.
    const int resting = 560 - 1 - SnackBarHost::kBottomGap;
    if (lifted)
        QCOMPARE(bar.bottom(), control.top() - 1 - SnackBarHost::kBottomGap);
    else
        QCOMPARE(bar.bottom(), resting);
    // It keeps its place when the window grows, and the control moves with the bottom edge.
    window.resize(420, 700);
    button->move(control.x(), control.y() + 140);
    // The second, one-pixel resize comes after the control has moved down 140 pixels with the
    // bottom edge, so the bar's place is checked against the control's new position.
    window.resize(420, 701);
    QVERIFY(!host->current()->geometry().intersects(button->geometry()));
}

void KitControlsTest::dialogKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("answer");
    QTest::newRow("escape dismisses") << int(Qt::Key_Escape) << QVariant();
    QTest::newRow("return presses the focused (first) button") << int(Qt::Key_Return) << QVariant(false);
    QTest::newRow("enter presses it too") << int(Qt::Key_Enter) << QVariant(false);
}

void KitControlsTest::dialogKeyboard()
{
    QFETCH(int, key);
    QFETCH(QVariant, answer);
    QWidget window;
    window.resize(600, 500);
    auto *field = new QLineEdit(&window);
    window.show();
    // The window must be active, otherwise setFocus and the dialog's focus moves do not take
    // effect.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QCOMPARE(QApplication::focusWidget(), field);
    OverlayHost overlay(&window);
    // The outer optional is set once the callback runs; an empty inner value means the dialog was
    // dismissed without a choice.
    std::optional<std::optional<QVariant>> got;
    overlay.showDialog(QStringLiteral("Weak password"), QStringLiteral("Use it anyway?"),
                       {{QStringLiteral("Choose a stronger one"), false}, {QStringLiteral("Use anyway"), true}},
                       [&](std::optional<QVariant> result) { got = std::move(result); });
    // The dialog takes the focus from the field; the key goes to whatever holds it now, which the
    // rows expect to be the first button, worth false.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && focused != field);
    QTest::keyClick(focused, Qt::Key(key));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->has_value(), answer.isValid());
    if (answer.isValid())
        QCOMPARE(**got, answer);
    // The keyboard is back where it was before the dialog.
    QTRY_COMPARE(QApplication::focusWidget(), field);
}

void KitControlsTest::clickInPasswordBoxPaddingFocusesField_data()
{
    QTest::addColumn<QPoint>("where");
    QTest::newRow("outer left padding") << QPoint(4, 28);
    QTest::newRow("top edge") << QPoint(150, 3);
    QTest::newRow("bottom edge") << QPoint(150, 53);
    QTest::newRow("leading icon") << QPoint(26, 28);
}

void KitControlsTest::clickInPasswordBoxPaddingFocusesField()
{
    QFETCH(QPoint, where);
    QWidget window;
    window.resize(360, 120);
    auto *other = new QLineEdit(&window);
    other->setGeometry(10, 80, 100, 30);
    auto *box = new PasswordFieldBox(QStringLiteral("vpn_key"), true, &window);
    box->setGeometry(10, 10, 340, 56);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // The click goes to the child under the point when there is one, with the point mapped into
    // that child's coordinates, as a real click would be delivered.
    QWidget *target = box->childAt(where) ? box->childAt(where) : box;
    QTest::mouseClick(target, Qt::LeftButton, {}, target == box ? where : target->mapFrom(box, where));
    QTRY_COMPARE(QApplication::focusWidget(), box->edit());
}

void KitControlsTest::eyeButtonIsReachedWithTab()
{
    QWidget window;
    window.resize(360, 80);
    auto *box = new PasswordFieldBox(QStringLiteral("vpn_key"), true, &window);
    box->setGeometry(10, 10, 340, 56);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->edit()->setFocus();
    // Tab from the field must reach the eye toggle.
    QTest::keyClick(box->edit(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box->toggle()));
    // It shows that it holds the focus: its look differs from the unfocused one.
    const QImage focused = box->toggle()->grab().toImage();
    box->edit()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box->edit());
    QVERIFY(box->toggle()->grab().toImage() != focused);
    // A click toggles without taking the focus from the field.
    QSignalSpy toggles(box, &PasswordFieldBox::toggleRequested);
    QTest::mouseClick(box->toggle(), Qt::LeftButton);
    // One click gives exactly one toggleRequested signal.
    QCOMPARE(toggles.size(), 1);
    QCOMPARE(QApplication::focusWidget(), box->edit());
}

QTEST_MAIN(KitControlsTest)
#include "tst_kit_controls.moc"
