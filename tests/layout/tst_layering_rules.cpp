/*
 * Tests layering::check, which judges the includes of an app folder against folder-based layering
 * rules and reports each break with its rule, file and, where there is one, include text. Before
 * each slot, init writes a tree that obeys every rule into a fresh temporary folder. Data-driven
 * rows then append one bad include to one file and expect exactly the listed breaks. Options carry
 * the headers that count as widget headers and the folder circles that are allowed; an allowed
 * circle that no longer exists is reported in its turn.
 */
#include "LayeringCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The layering check on a small app tree that follows every rule, and on copies of it with one
// include that breaks one rule each.
class LayeringRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each slot, so every row starts from the rule-abiding tree and appended includes
    // never pile up across rows.
    void init();
    void theRuleAbidingTreePasses();
    void oneBadIncludeIsCaught_data();
    void oneBadIncludeIsCaught();
    void anAllowedCirclePasses();
    void anAllowedCircleThatIsGoneFails();

private:
    // Replaces a file under app/, creating its folders first; a failed step records a test failure
    // through QVERIFY.
    void write(const QString &file, const QByteArray &text);
    // Adds the include as a new last line, after the file's existing includes.
    void append(const QString &file, const QByteArray &line);
    // Each break as "rule@where", sorted.
    QStringList check(const layering::Options &options) const;
    // The fake app/, in a folder of its own (an include may name it from above: "app/...").
    QString appPath() const { return m_root->filePath(QStringLiteral("app")); }

    std::unique_ptr<QTemporaryDir> m_root;
    // Only QLabel and QWidget are listed as widget headers and no circle is allowed; the rows
    // below show that QtWidgets/-prefixed forms and the bare <QtWidgets> module are caught as
    // well.
    layering::Options m_options{{"QLabel", "QWidget"}, {}};
};

namespace {

// Turns each rule into the tag used in the expected strings; the final ? covers a value outside
// the enum, where the switch would otherwise fall through without a return.
const char *tagOf(layering::Rule rule)
{
    switch (rule) {
    case layering::Rule::unknownFolder:
        return "unknownFolder";
    case layering::Rule::layer:
        return "layer";
    case layering::Rule::rootHeader:
        return "rootHeader";
    case layering::Rule::widgets:
        return "widgets";
    case layering::Rule::vaultRooms:
        return "vaultRooms";
    case layering::Rule::circle:
        return "circle";
    case layering::Rule::staleCircle:
        return "staleCircle";
    }
    return "?";
}

// One file a folder, each including what its folder may: the layers bottom up, a ../ path down,
// a header found beside its source, headers of other libraries, and QtWidgets from ui/ up.
const std::pair<const char *, const char *> kRuleAbidingTree[] = {
    {"core/Bytes.h", "#pragma once\n#include <cstdint>\n"},
    {"core/crypto/Cipher.h", "#include \"core/Bytes.h\"\n"},
    {"l10n/Text.h", "#include \"core/Bytes.h\"\n#include <QString>\n"},
    {"platform/Store.h", "#include \"core/crypto/Cipher.h\"\n"},
    {"models/Item.h", "#include \"l10n/Text.h\"\n#include \"platform/Store.h\"\n#include \"../core/Bytes.h\"\n"
                      "#include <nlohmann/json.hpp>\n#include \"engine/Engine.h\"\n"},
    {"models/Item.cpp", "#include \"Item.h\"\n"},
    {"services/vault/Keys.h", "#include \"models/Item.h\"\n"},
    {"services/items/Share.h", "#include \"services/vault/Keys.h\"\n"},
    {"services/sync/Sync.h", "#include \"services/vault/Keys.h\"\n"},
    {"services/cloud/Cloud.h", "#include \"services/sync/Sync.h\"\n"},
    {"services/bridge/Bridge.h", "#include \"services/cloud/Cloud.h\"\n#include \"services/items/Share.h\"\n"},
    {"state/Providers.h", "#include \"services/bridge/Bridge.h\"\n#include <QObject>\n"},
    {"ui/Button.h", "#include \"state/Providers.h\"\n#include <QWidget>\n#include <QtWidgets/QLabel>\n"},
    {"features/auth/Auth.h", "#include \"ui/Button.h\"\n"},
    {"features/shell/Guard.h", "#include \"features/auth/Auth.h\"\n"},
    {"features/onboarding/Intro.h", "#include \"features/shell/Guard.h\"\n"},
    {"features/health/Report.h", "#include \"ui/Button.h\"\n"},
    {"features/editor/Editor.h", "#include \"features/auth/Auth.h\"\n"},
    {"features/vault/List.h", "#include \"features/health/Report.h\"\n"},
    {"DrennvaleApp.h", "#include \"features/vault/List.h\"\n#include \"features/editor/Editor.h\"\n"},
    {"main.cpp", "#include \"DrennvaleApp.h\"\n"},
};

} // namespace

void LayeringRulesTest::init()
{
    // A new temporary folder for each slot, with the previous one deleted when the pointer is
    // replaced, so rows never see each other's files.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const auto &[file, text] : kRuleAbidingTree) {
        write(QString::fromLatin1(file), text);
    }
}

void LayeringRulesTest::write(const QString &file, const QByteArray &text)
{
    // Paths are relative to app/, the same form in which the expected break strings name their
    // files.
    const QString path = appPath() + QLatin1Char('/') + file;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
}

void LayeringRulesTest::append(const QString &file, const QByteArray &line)
{
    const QString path = appPath() + QLatin1Char('/') + file;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::Append));
    out.write(line + '\n');
}

QStringList LayeringRulesTest::check(const layering::Options &options) const
{
    QStringList found;
    // Each break becomes a rule@file string, and the list is sorted so the comparison does not
    // depend on the order check reports them in.
    for (const layering::Break &broken : layering::check(appPath().toStdString(), options)) {
        found << QStringLiteral("%1@%2").arg(QLatin1String(tagOf(broken.rule)), QString::fromStdString(broken.file));
    }
    found.sort();
    return found;
}

void LayeringRulesTest::theRuleAbidingTreePasses()
{
    QCOMPARE(check(m_options), QStringList());
}

void LayeringRulesTest::oneBadIncludeIsCaught_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("include");
    QTest::addColumn<QStringList>("expected");

    const auto row = [](const char *name, const char *file, const char *include, QStringList expected) {
        QTest::newRow(name) << QString::fromLatin1(file) << QByteArray(include) << expected;
    };
    // Each folder reaching up, or sideways to a folder of its own layer.
    row("core -> platform", "core/Bytes.h", "#include \"platform/Store.h\"", {"layer@core/Bytes.h"});
    // A ../ path is resolved from the including file's folder, so ../../features from core/crypto
    // lands in features and is judged as a layer break.
    row("core -> ../ feature", "core/crypto/Cipher.h", "#include \"../../features/vault/List.h\"",
        {"layer@core/crypto/Cipher.h"});
    // An app/ prefix names the same folder from above and is judged like the plain path.
    row("core -> app/ feature", "core/Bytes.h", "#include \"app/features/vault/List.h\"", {"layer@core/Bytes.h"});
    row("l10n -> platform", "l10n/Text.h", "#include \"platform/Store.h\"", {"layer@l10n/Text.h"});
    // Angle-bracket includes of app headers are judged too, not only quoted ones.
    row("l10n -> models", "l10n/Text.h", "#include <models/Item.h>", {"layer@l10n/Text.h"});
    row("platform -> models", "platform/Store.h", "#include \"models/Item.h\"", {"layer@platform/Store.h"});
    row("models -> feature", "models/Item.cpp", "#include \"features/auth/Auth.h\"", {"layer@models/Item.cpp"});
    // The services subfolders form layers of their own; in the tree, items and sync both stand on
    // vault, and neither may include the other.
    row("vault -> items", "services/vault/Keys.h", "#include \"services/items/Share.h\"",
        {"layer@services/vault/Keys.h"});
    row("items -> sync", "services/items/Share.h", "#include \"services/sync/Sync.h\"",
        {"layer@services/items/Share.h"});
    row("sync -> state", "services/sync/Sync.h", "#include \"state/Providers.h\"", {"layer@services/sync/Sync.h"});
    row("cloud -> bridge", "services/cloud/Cloud.h", "#include \"services/bridge/Bridge.h\"",
        {"layer@services/cloud/Cloud.h"});
    row("bridge -> state", "services/bridge/Bridge.h", "#include \"state/Providers.h\"",
        {"layer@services/bridge/Bridge.h"});
    row("state -> ui", "state/Providers.h", "#include \"ui/Button.h\"", {"layer@state/Providers.h"});
    row("ui -> feature", "ui/Button.h", "#include \"features/auth/Auth.h\"", {"layer@ui/Button.h"});
    // The composition root's headers, from any folder.
    row("items -> root", "services/items/Share.h", "#include \"DrennvaleApp.h\"",
        {"rootHeader@services/items/Share.h"});
    row("state -> root", "state/Providers.h", "#include \"DrennvaleApp.h\"", {"rootHeader@state/Providers.h"});
    row("ui -> root", "ui/Button.h", "#include <DrennvaleApp.h>", {"rootHeader@ui/Button.h"});
    row("feature -> ../ root", "features/shell/Guard.h", "#include \"../../DrennvaleApp.h\"",
        {"rootHeader@features/shell/Guard.h"});
    // QtWidgets below the widget kit.
    row("core <QLabel>", "core/Bytes.h", "#include <QLabel>", {"widgets@core/Bytes.h"});
    row("l10n <QWidget>", "l10n/Text.h", "#include <QWidget>", {"widgets@l10n/Text.h"});
    row("platform <QtWidgets/QWidget>", "platform/Store.h", "#include <QtWidgets/QWidget>",
        {"widgets@platform/Store.h"});
    row("models <QtWidgets>", "models/Item.h", "#include <QtWidgets>", {"widgets@models/Item.h"});
    row("services <QWidget>", "services/vault/Keys.h", "#include <QWidget>", {"widgets@services/vault/Keys.h"});
    row("state <QLabel>", "state/Providers.h", "#include <QLabel>", {"widgets@state/Providers.h"});
    // The vault's rooms.
    row("vault -> editor", "features/vault/List.h", "#include \"features/editor/Editor.h\"",
        {"vaultRooms@features/vault/List.h"});
    row("editor -> vault", "features/editor/Editor.h", "#include \"features/vault/List.h\"",
        {"vaultRooms@features/editor/Editor.h"});
    row("editor -> health", "features/editor/Editor.h", "#include \"features/health/Report.h\"",
        {"vaultRooms@features/editor/Editor.h"});
    row("health -> editor", "features/health/Report.h", "#include \"features/editor/Editor.h\"",
        {"vaultRooms@features/health/Report.h"});
    row("health -> vault", "features/health/Report.h", "#include \"features/vault/List.h\"",
        {"circle@features/health, features/vault", "vaultRooms@features/health/Report.h"});
    // Features that include each other.
    row("auth <-> shell", "features/auth/Auth.h", "#include \"features/shell/Guard.h\"",
        {"circle@features/auth, features/shell"});
    // auth including onboarding closes a three-folder loop, because the tree already has
    // onboarding including shell and shell including auth.
    row("auth -> onboarding -> shell -> auth", "features/auth/Auth.h", "#include \"features/onboarding/Intro.h\"",
        {"circle@features/auth, features/onboarding, features/shell"});
    // Files in a folder that stands on no layer.
    row("a new folder", "extras/Thing.h", "#include \"core/Bytes.h\"", {"unknownFolder@extras/Thing.h"});
    row("a loose feature file", "features/Loose.h", "#include \"core/Bytes.h\"", {"unknownFolder@features/Loose.h"});
}

void LayeringRulesTest::oneBadIncludeIsCaught()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, include);
    QFETCH(QStringList, expected);

    // The bad include is appended last, so the rest of the file stays as the rule-abiding tree
    // wrote it.
    append(file, include);
    QCOMPARE(check(m_options), expected);
    // Each break names the include that made it.
    for (const layering::Break &broken : layering::check(appPath().toStdString(), m_options)) {
        // Circle and unknownFolder breaks are not tied to one include line, so they are skipped;
        // every other break must carry the exact appended text.
        if (broken.rule != layering::Rule::circle && broken.rule != layering::Rule::unknownFolder) {
            QCOMPARE(QByteArray::fromStdString(broken.text), include);
        }
    }
}

void LayeringRulesTest::anAllowedCirclePasses()
{
    append(QStringLiteral("features/auth/Auth.h"), "#include \"features/shell/Guard.h\"");
    // Listing auth and shell as an allowed circle silences the circle that the appended include
    // creates.
    const layering::Options options{m_options.widgetHeaders, {{"features/auth", "features/shell"}}};
    QCOMPARE(check(options), QStringList());
}

void LayeringRulesTest::anAllowedCircleThatIsGoneFails()
{
    // An allowed circle between folders that do not include each other is reported as staleCircle,
    // so the allow list cannot outlive the circle it names.
    const layering::Options options{m_options.widgetHeaders, {{"features/editor", "features/shell"}}};
    QCOMPARE(check(options), QStringList{QStringLiteral("staleCircle@features/editor, features/shell")});
}

QTEST_GUILESS_MAIN(LayeringRulesTest)
#include "tst_layering_rules.moc"
