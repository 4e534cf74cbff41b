/*
 * Runs the l10n-gen executable as a child process against catalogues written into a temporary
 * directory, then checks its exit code, its standard-error text and the files it leaves behind.
 * Each fixture test first calls makeFixture to rebuild messages/en.json, an optional
 * messages/de.json and arguments.json, then calls generate to run the tool and capture the
 * outcome. All tests share m_dir, and makeFixture clears it each time, so files left by one test
 * or data row cannot affect the next.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// l10n-gen is the gate that keeps a broken catalogue out of the build: it must refuse it,
// say which language and key are wrong, and generate nothing.
class GeneratorTest : public QObject {
    Q_OBJECT

private slots:
    void realCataloguesAreSound();
    void soundTranslationIsGenerated();
    void brokenTranslationIsRefused_data();
    void brokenTranslationIsRefused();
    void brokenEnglishIsRefused_data();
    void brokenEnglishIsRefused();
    void missingTranslationFileIsRefused();

private:
    // Outcome of one run; exitCode stays -1 when the tool timed out or did not exit normally, so
    // such a run matches neither success (0) nor refusal (1).
    struct Run {
        int exitCode = -1;
        QString errors;
    };
    // When output is empty, no --output option is passed at all.
    static Run generate(const QString &messages, const QString &arguments, const QString &languages,
                        const QString &output = {});
    // On a failed check the QVERIFY/QCOMPARE macros record the failure and return from this helper
    // only.
    static void write(const QString &path, const QByteArray &content);
    // A null german array means no de.json is written, which is how the English-only and
    // missing-file tests leave it out.
    void makeFixture(const QByteArray &english, const QByteArray &german);

    // One temporary directory for the whole test object, wiped and refilled by makeFixture before
    // each fixture test.
    QTemporaryDir m_dir;
};

namespace {

// Two messages take placeholders, and they match the argument names declared in argumentsFixture;
// "vault" takes none.
const QByteArray englishFixture = R"j({
  "vault": "Vault",
  "restoreFailed": "Restore failed: {error}",
  "backupSuccess": "Backup successful ({count} items)"
})j";

// Maps each message key to its arguments and their types; "text" comes out as a QString parameter
// and "integer" as qint64, as the generated code checked below shows.
const QByteArray argumentsFixture = R"({"restoreFailed": {"error": "text"}, "backupSuccess": {"count": "integer"}})";

} // namespace

GeneratorTest::Run GeneratorTest::generate(const QString &messages, const QString &arguments, const QString &languages,
                                           const QString &output)
{
    QStringList options = {u"--messages"_qs, messages, u"--arguments"_qs, arguments, u"--languages"_qs, languages};
    if (!output.isEmpty()) {
        options << u"--output"_qs << output;
    }
    QProcess process;
    // The executable path comes from the DRENNVALE_L10N_GEN macro at compile time.
    process.start(QStringLiteral(DRENNVALE_L10N_GEN), options);
    // Thirty seconds; on timeout the default Run (exitCode -1, no errors) is returned.
    if (!process.waitForFinished(30000)) {
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

void GeneratorTest::write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

void GeneratorTest::makeFixture(const QByteArray &english, const QByteArray &german)
{
    QVERIFY(m_dir.isValid());
    // removeRecursively deletes the temporary directory itself as well, and mkpath then recreates
    // it together with messages/, so an out/ directory from an earlier row is gone.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.filePath(u"messages"_qs)));
    write(m_dir.filePath(u"arguments.json"_qs), argumentsFixture);
    write(m_dir.filePath(u"messages/en.json"_qs), english);
    // isNull rather than isEmpty: QByteArray("") is not null, so the "empty file" row still writes
    // an empty de.json.
    if (!german.isNull()) {
        write(m_dir.filePath(u"messages/de.json"_qs), german);
    }
}

void GeneratorTest::realCataloguesAreSound()
{
    const QString source = QStringLiteral(DRENNVALE_L10N_SOURCE_DIR);
    // Checks the catalogues in the source tree for all thirteen listed languages, and requires
    // only that the tool accepts them.
    const auto run = generate(source + u"/messages"_qs, source + u"/arguments.json"_qs,
                              u"ar,bn,de,en,es,fr,hi,ja,pt,ru,tr,ur,zh"_qs);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
}

void GeneratorTest::soundTranslationIsGenerated()
{
    // The argument may move; quotes, backslashes and non-Latin text survive as they are.
    makeFixture(englishFixture, R"({
      "vault": "Tresor \"\\\" ملف 🚨",
      "restoreFailed": "{error}: Wiederherstellung fehlgeschlagen",
      "backupSuccess": "{count} Einträge gesichert"
    })");
    const QString output = m_dir.filePath(u"out"_qs);
    const auto run =
        generate(m_dir.filePath(u"messages"_qs), m_dir.filePath(u"arguments.json"_qs), u"de,en"_qs, output);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    QFile source(output + u"/AppLocalizationsDe.cpp"_qs);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray code = source.readAll();
    QVERIFY(code.contains(R"(return QStringLiteral("Tresor \"\\\" \u0645\u0644\u0641 \U0001f6a8");)"));
    QVERIFY(code.contains(R"(QString AppLocalizationsDe::backupSuccess(qint64 count) const)"));
    QVERIFY(code.contains(R"(return QString(QString::number(count) + QStringLiteral(" Eintr\u00e4ge gesichert"));)"));
    QVERIFY(code.contains(R"(return QString(error + QStringLiteral(": Wiederherstellung fehlgeschlagen"));)"));
    // Both listed languages get their own source files, plus one shared members include.
    QVERIFY(QFile::exists(output + u"/AppLocalizationsDe.h"_qs));
    QVERIFY(QFile::exists(output + u"/AppLocalizationsEn.cpp"_qs));
    QVERIFY(QFile::exists(output + u"/AppLocalizationsMembers.inc"_qs));
}

void GeneratorTest::brokenTranslationIsRefused_data()
{
    // Each row pairs a de.json body with a substring that must appear in stderr after the
    // "l10n-gen: " prefix.
    QTest::addColumn<QByteArray>("german");
    QTest::addColumn<QString>("problem");

    QTest::newRow("missing key") << QByteArray(R"({"restoreFailed": "Fehler: {error}", "backupSuccess": "{count}"})")
                                 << R"(de.json: key "vault": missing)";
    QTest::newRow("extra key")
        << QByteArray(
               R"({"vault": "Tresor", "vaults": "Tresore", "restoreFailed": "{error}", "backupSuccess": "{count}"})")
        << R"(de.json: key "vaults": not an English message key)";
    QTest::newRow("renamed placeholder")
        << QByteArray(R"({"vault": "Tresor", "restoreFailed": "{error}", "backupSuccess": "{anzahl} Einträge"})")
        << R"(de.json: key "backupSuccess": placeholders {anzahl} differ from English's {count})";
    // Only a prefix is pinned here and in the next row, since the check is a substring match.
    QTest::newRow("dropped placeholder")
        << QByteArray(R"({"vault": "Tresor", "restoreFailed": "Fehler", "backupSuccess": "{count}"})")
        << R"(de.json: key "restoreFailed": placeholders none differ)";
    // Placeholders are compared with repetition, so {count} twice differs from the English {count}
    // once.
    QTest::newRow("doubled placeholder")
        << QByteArray(R"({"vault": "Tresor", "restoreFailed": "{error}", "backupSuccess": "{count} {count}"})")
        << R"(de.json: key "backupSuccess": placeholders {count}, {count} differ)";
    QTest::newRow("placeholder in a plain text")
        << QByteArray(R"({"vault": "Tresor {count}", "restoreFailed": "{error}", "backupSuccess": "{count}"})")
        << R"(de.json: key "vault": placeholders {count} differ from English's none)";
    QTest::newRow("unclosed brace")
        << QByteArray(R"({"vault": "Tresor", "restoreFailed": "{error}", "backupSuccess": "{count Einträge"})")
        << R"(de.json: key "backupSuccess": a brace stands outside)";
    QTest::newRow("duplicate key")
        << QByteArray(R"({"vault": "Tresor", "vault": "Safe", "restoreFailed": "{error}", "backupSuccess": "{count}"})")
        << R"(de.json: key "vault": appears more than once)";
    QTest::newRow("not a string") << QByteArray(
                                         R"({"vault": 3, "restoreFailed": "{error}", "backupSuccess": "{count}"})")
                                  << R"(de.json: key "vault": text must be a JSON string)";
    QTest::newRow("empty text") << QByteArray(
                                       R"({"vault": "", "restoreFailed": "{error}", "backupSuccess": "{count}"})")
                                << R"(de.json: key "vault": text is empty)";
    QTest::newRow("control character")
        << QByteArray(R"({"vault": "Tre\u0007sor", "restoreFailed": "{error}", "backupSuccess": "{count}"})")
        << R"(de.json: key "vault": text contains a control character)";
    QTest::newRow("trailing comma")
        << QByteArray(R"({"vault": "Tresor", "restoreFailed": "{error}", "backupSuccess": "{count}",})")
        << R"(de.json: malformed JSON)";
    // 0xC3 must be followed by a continuation byte in 0x80–0xBF; 0x28 is not one. The message
    // names the last key read before the fault.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"vault\": \"Tres\xc3\x28r\", \"restoreFailed\": \"{error}\"}")
                                   << R"(de.json: malformed JSON or invalid UTF-8 (at or after key "vault"))";
    // 0xC0 0xAF is an overlong two-byte form, which UTF-8 forbids.
    QTest::newRow("overlong UTF-8") << QByteArray("{\"vault\": \"\xc0\xaf\"}")
                                    << R"(de.json: malformed JSON or invalid UTF-8 (at or after key "vault"))";
    QTest::newRow("lone surrogate")
        << QByteArray(R"({"vault": "Tresor", "restoreFailed": "\ud800 {error}", "backupSuccess": "{count}"})")
        << R"(de.json: malformed JSON or invalid UTF-8 (at or after key "restoreFailed"))";
    QTest::newRow("not an object") << QByteArray(R"(["Tresor"])") << R"(de.json: must hold one JSON object)";
    QTest::newRow("empty file") << QByteArray("") << R"(de.json: malformed JSON)";
}

void GeneratorTest::brokenTranslationIsRefused()
{
    QFETCH(QByteArray, german);
    QFETCH(QString, problem);
    makeFixture(englishFixture, german);
    const QString output = m_dir.filePath(u"out"_qs);
    const auto run =
        generate(m_dir.filePath(u"messages"_qs), m_dir.filePath(u"arguments.json"_qs), u"en,de"_qs, output);
    // Exactly 1: a crash or timeout gives -1 and fails here rather than passing as a refusal.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(u"l10n-gen: "_qs + problem), qPrintable(run.errors));
    // The parser quotes what it read; the message must stay plain printable text.
    for (const QChar c : run.errors) {
        QVERIFY2(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() < 0x7f), qPrintable(run.errors));
    }
    // A refusal must leave no out/ directory at all, not even partial output; this works because
    // makeFixture removed any earlier one.
    QVERIFY2(!QDir(output).exists(), "generated although a catalogue is broken");
}

void GeneratorTest::brokenEnglishIsRefused_data()
{
    QTest::addColumn<QByteArray>("english");
    QTest::addColumn<QString>("problem");
    // These rows check English against arguments.json, which demands each declared argument
    // exactly once and no undeclared placeholder.
    QTest::newRow("argument without placeholder")
        << QByteArray(R"({"vault": "Vault", "restoreFailed": "Restore failed", "backupSuccess": "{count}"})")
        << R"(en.json: key "restoreFailed": must hold the placeholder {error} exactly once, holds none)";
    QTest::newRow("placeholder without argument")
        << QByteArray(R"({"vault": "Vault {name}", "restoreFailed": "{error}", "backupSuccess": "{count}"})")
        << R"(en.json: key "vault": has placeholders {name} but takes no argument)";
    // arguments.json declares backupSuccess, but this English file lacks that key.
    QTest::newRow("argument of no message")
        << QByteArray(R"({"vault": "Vault", "restoreFailed": "{error}"})")
        << R"(en.json: key "backupSuccess": takes an argument but is not a message)";
    QTest::newRow("key that is no identifier")
        << QByteArray(R"({"vault": "Vault", "bad-key": "x", "restoreFailed": "{error}", "backupSuccess": "{count}"})")
        << R"(en.json: key "bad-key": is not a valid message key)";
}

void GeneratorTest::brokenEnglishIsRefused()
{
    QFETCH(QByteArray, english);
    QFETCH(QString, problem);
    // No de.json, and only "en" is requested, so any failure comes from en.json or arguments.json.
    makeFixture(english, QByteArray());
    const auto run = generate(m_dir.filePath(u"messages"_qs), m_dir.filePath(u"arguments.json"_qs), u"en"_qs,
                              m_dir.filePath(u"out"_qs));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(u"l10n-gen: "_qs + problem), qPrintable(run.errors));
}

void GeneratorTest::missingTranslationFileIsRefused()
{
    makeFixture(englishFixture, QByteArray());
    // fr is requested but makeFixture never writes fr.json.
    const auto run = generate(m_dir.filePath(u"messages"_qs), m_dir.filePath(u"arguments.json"_qs), u"en,fr"_qs);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(uR"(l10n-gen: fr.json: cannot be read (language "fr"))"_qs), qPrintable(run.errors));
}

// Builds a main without a GUI application object; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(GeneratorTest)
#include "tst_generator.moc"
