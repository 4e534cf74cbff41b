#include "l10n/LocalTimeFormat.h"

#include <QTest>

// The item editor's times: the whole year, the language's own order and digits, a 24-hour
// clock, in the process's time zone.
class LocalTimeFormatTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Before ICU first reads the zone: every row below is in UTC.
        qputenv("TZ", "UTC");
    }

    void dateAndTime_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("shown");
        const qint64 december = 1'797'393'480'000; // 16 December 2026, 03:58 UTC
        QTest::newRow("en") << "en" << december << QStringLiteral("12/16/2026 03:58");
        QTest::newRow("de") << "de" << december << QStringLiteral("16.12.2026 03:58");
        QTest::newRow("ja") << "ja" << december << QStringLiteral("2026/12/16 3:58");
        QTest::newRow("en, the moment 0") << "en" << qint64(0) << QStringLiteral("1/1/1970 00:00");
        QTest::newRow("afternoon in 24 hours")
            << "en" << qint64(1'797'393'480'000 + 12 * 3'600'000) << QStringLiteral("12/16/2026 15:58");
    }

    void dateAndTime()
    {
        QFETCH(QString, language);
        QFETCH(qint64, ms);
        QFETCH(QString, shown);
        QCOMPARE(LocalTimeFormat::dateAndTime(ms, language), shown);
    }

    void everyLanguageWritesTheWholeYear_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *code : {"ar", "bn", "de", "en", "es", "fr", "hi", "ja", "pt", "ru", "tr", "ur", "zh"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void everyLanguageWritesTheWholeYear()
    {
        QFETCH(QString, language);
        const QString shown = LocalTimeFormat::dateAndTime(1'797'393'480'000, language);
        // The year's four digits in whatever digits the language writes.
        QString digits;
        for (const QChar c : shown)
            if (c.isDigit())
                digits += QChar(u'0' + c.digitValue());
        QVERIFY2(digits.contains(QLatin1String("2026")), qPrintable(shown));
        QVERIFY2(digits.endsWith(QLatin1String("58")), qPrintable(shown));
    }
};

QTEST_GUILESS_MAIN(LocalTimeFormatTest)
#include "tst_local_time_format.moc"
