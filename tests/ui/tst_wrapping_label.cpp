#include "ui/WrappingLabel.h"

#include <QApplication>
#include <QTest>

// A wrapped label that remembers its heights answers as a plain wrapped label does, for every
// width and after every change of what it shows.
class WrappingLabelTest : public QObject {
    Q_OBJECT

private slots:
    void itAnswersAsAWrappedLabel_data();
    void itAnswersAsAWrappedLabel();
};

namespace {

const QString kShort = QStringLiteral("A few words");
const QString kLong = QStringLiteral("A good many more words than fit on one line of a narrow label, so that it wraps");

} // namespace

void WrappingLabelTest::itAnswersAsAWrappedLabel_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing") << QString();
    QTest::newRow("longer text") << QStringLiteral("text");
    QTest::newRow("larger font") << QStringLiteral("font");
    QTest::newRow("wider margins") << QStringLiteral("margins");
}

void WrappingLabelTest::itAnswersAsAWrappedLabel()
{
    QFETCH(QString, change);
    WrappingLabel label(kShort);
    QLabel plain(kShort);
    plain.setWordWrap(true);
    const QList<int> widths{60, 120, 400, 60, 120};
    // Asked first, so that the answers for the text it shows before the change are remembered.
    for (const int width : widths)
        QCOMPARE(label.heightForWidth(width), plain.heightForWidth(width));
    for (QLabel *each : {static_cast<QLabel *>(&label), &plain}) {
        if (change == QLatin1String("text")) {
            each->setText(kLong);
        } else if (change == QLatin1String("font")) {
            QFont font = each->font();
            font.setPixelSize(30);
            each->setFont(font);
        } else if (change == QLatin1String("margins")) {
            each->setContentsMargins(20, 10, 20, 10);
        }
    }
    for (const int width : widths)
        QCOMPARE(label.heightForWidth(width), plain.heightForWidth(width));
    if (!change.isEmpty())
        QVERIFY(label.heightForWidth(60) > WrappingLabel(kShort).heightForWidth(60));
}

QTEST_MAIN(WrappingLabelTest)
#include "tst_wrapping_label.moc"
