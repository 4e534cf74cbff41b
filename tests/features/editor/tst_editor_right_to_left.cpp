#include "features/editor/AddItemScreen.h"
#include "features/editor/PasskeyCardWidget.h"
#include "features/editor/TotpCodeWidget.h"
#include "services/items/PasskeyService.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/KitButton.h"
#include "ui/Navigator.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The horizontal extent of what differs from the picture's own background (its top-left pixel).
std::pair<int, int> inkColumns(const QImage &image)
{
    const QRgb background = image.pixel(0, 0);
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                first = qMin(first, x);
                last = qMax(last, x);
            }
        }
    }
    return {first, last};
}

} // namespace

// The item editor in a right-to-left language: what belongs to the start of a line stands at the
// right, whatever the script of its own text.
class EditorRightToLeftTest : public QObject {
    Q_OBJECT

private slots:
    void marksStandAtTheReadingStart_data();
    void marksStandAtTheReadingStart();
};

void EditorRightToLeftTest::marksStandAtTheReadingStart_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("ar") << QStringLiteral("ar");
    QTest::newRow("ur") << QStringLiteral("ur");
}

void EditorRightToLeftTest::marksStandAtTheReadingStart()
{
    QFETCH(QString, language);
    const bool rtl = language != QLatin1String("en");
    ShellFixture f;
    f.settings.language = language;
    f.start(false);
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTest::qWait(50);

    // The card form's "CVV" caption, in Latin letters in every language.
    AddItemArgs card;
    card.categoryType = QStringLiteral("creditCard");
    AddItemScreen *cardEditor = f.pushEditor(card);
    QLabel *cvv = nullptr;
    for (QLabel *label : cardEditor->findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("CVV") && label->isVisible())
            cvv = label;
    }
    QVERIFY(cvv);
    QVERIFY(cvv->width() > 100);
    const auto [cvvFirst, cvvLast] = inkColumns(cvv->grab().toImage());
    QVERIFY2(rtl ? cvvFirst > cvv->width() / 2 : cvvLast < cvv->width() / 2,
             qPrintable(QStringLiteral("ink %1..%2 of %3").arg(cvvFirst).arg(cvvLast).arg(cvv->width())));
    f.root->rootNavigator()->pop();
    QTest::qWait(50);

    // A template item with a one-time code and a passkey.
    PasswordTemplate shop;
    shop.id = QStringLiteral("examplehub");
    shop.categoryId = QStringLiteral("development");
    shop.name = QStringLiteral("ExampleHub");
    shop.fields = {{QStringLiteral("field_username"), QStringLiteral("text")},
                   {QStringLiteral("field_totp_seed"), QStringLiteral("password"), true}};
    AddItemArgs fromTemplate;
    fromTemplate.templ = shop;
    AddItemScreen *editor = f.pushEditor(fromTemplate);
    QLineEdit *seed = editor->input(QStringLiteral("field_totp_seed"));
    QVERIFY(seed);
    QTest::keyClicks(seed, QStringLiteral("JBSWY3DPEHPK3PXP"));
    editor->model()->setPasskey(PasskeyService::createPasskey(QStringLiteral("examplehub.test"),
                                                              QStringLiteral("ExampleHub"), QStringLiteral("ann")));
    QTest::qWait(50);

    // The code card's shield: its tinted circle in the header's first 56 pixels from the start.
    auto *code = editor->findChild<TotpCodeWidget *>();
    QVERIFY(code);
    const QImage codeImage = code->grab().toImage();
    const QRgb cardFill = codeImage.pixel(code->width() / 2, 4);
    const int start = rtl ? code->width() - 28 : 28;
    const int end = rtl ? 28 : code->width() - 28;
    QVERIFY(codeImage.pixel(start, 26) != cardFill);
    QCOMPARE(codeImage.pixel(end, 26), cardFill);

    // The passkey card's test button keeps its icon beside its label.
    auto *passkey = editor->findChild<PasskeyCardWidget *>();
    QVERIFY(passkey);
    auto *test = qobject_cast<KitButton *>(passkey->testButton());
    QVERIFY(test);
    const KitButton::Content content = test->contentFor(test->size());
    QVERIFY(!content.icon.isEmpty());
    const int gap = rtl ? content.icon.left() - content.label.right() : content.label.left() - content.icon.right();
    QVERIFY2(gap >= 0 && gap < 24, qPrintable(QString::number(gap)));
}

QTEST_MAIN(EditorRightToLeftTest)
#include "tst_editor_right_to_left.moc"
