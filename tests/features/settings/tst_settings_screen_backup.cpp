#include "core/DebugLog.h"
#include "features/settings/SettingsRow.h"
#include "features/settings/SettingsScreen.h"
#include "l10n/AppLocalizations.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "ui/Navigator.h"
#include "ui/PasswordFieldBox.h"
#include "ui/PasswordInputPage.h"
#include "ui/SnackBarHost.h"

#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShareSheet.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using TaskRunner::run;

namespace {

QCoro::Task<void> noKey()
{
    co_return;
}

QCoro::Task<void> noFlag(bool)
{
    co_return;
}

// One installation of the application: its own key hierarchy (keychain and preferences), its
// own SQLCipher folder, its providers and the settings screen on a navigator with a snack bar,
// as in the window. The key hierarchy is process-wide, so one installation runs at a time.
struct Installation {
    InMemorySecureStore keychain;
    InMemoryPreferences keyPreferences;
    FakeVaultAccess vault;
    FakeShellSettings settings;
    InMemoryPreferences preferences;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock;
    FakeShareSheet sheet;
    QTemporaryDir dir;
    std::optional<QString> pickedFile; // what the file dialog returns
    std::unique_ptr<SqlCipherDatabaseService> database;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<Navigator> navigator;
    SettingsScreen *screen = nullptr;
    SnackBarHost *snack = nullptr;

    // Sets up a new vault under the master password and shows its settings screen.
    void open(const QString &master)
    {
        CryptoService::lock();
        CryptoService::forgetOpenDbKey();
        CryptoService::install(keychain, keyPreferences);
        (void)run(CryptoService::setupMasterPassword(master));
        run(CryptoService::completeSetup());
        database = std::make_unique<SqlCipherDatabaseService>(dir.path(), clock, 30);
        AppProviders::Dependencies deps{
            preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 0; }};
        deps.itemStore = database.get();
        providers = std::make_unique<AppProviders>(std::move(deps));
        providers->shareSheet = &sheet;
        // Only the file dialog is replaced; the password prompt is the real page.
        SettingsScreenModel::Windows windows;
        windows.pickImportFile = [this](QString) -> QCoro::Task<std::optional<QString>> { return picked(this); };
        navigator = std::make_unique<Navigator>();
        snack = new SnackBarHost(navigator.get());
        screen = new SettingsScreen(*providers, {&noKey, &noKey, &noFlag}, std::move(windows));
        navigator->setFirstRoute(screen);
        navigator->resize(700, 900);
        navigator->show();
        QVERIFY(QTest::qWaitForWindowExposed(navigator.get()));
    }

    // A case that failed half way may leave an export or an import running: it must end before
    // the services it works with go.
    ~Installation()
    {
        if (navigator && screen)
            (void)QTest::qWaitFor([this] { return !screen->model().isExporting() && !screen->model().isImporting(); },
                                  120'000);
    }

    // Locks the vault, lets the store close its database and takes the window down.
    void close()
    {
        navigator.reset();
        CryptoService::lock();
        QVERIFY(QTest::qWaitFor([this] { return !database->isOpen(); }, 5000));
        providers.reset();
        database.reset();
    }

    static QCoro::Task<std::optional<QString>> picked(Installation *self)
    {
        std::optional<QString> file = self->pickedFile; // a copy: see the model's tests
        co_return file;
    }

    // Works a row of the screen with Enter, as the keyboard does.
    void activate(const QString &title)
    {
        SettingsRow *row = screen->row(title);
        QVERIFY2(row, qPrintable(title));
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
    }

    // Answers the password page that the action pushed: types the password (twice when it asks
    // for a confirmation) and presses Enter in the last field.
    void answerPrompt(const QString &password)
    {
        PasswordInputPage *page = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (page = qobject_cast<PasswordInputPage *>(navigator->top())); }, 5000));
        QLineEdit *last = page->passwordField()->edit();
        QTest::keyClicks(last, password);
        if (page->confirmField()->isVisible()) {
            last = page->confirmField()->edit();
            QTest::keyClicks(last, password);
        }
        QTest::keyClick(last, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return navigator->top() == screen; }, 5000));
    }

    bool shows(const QString &message) const
    {
        // The key derivation of a backup file takes seconds in the sanitizer build on a busy machine.
        return QTest::qWaitFor([&] { return snack->currentMessage() == message; }, 60'000);
    }
};

struct Sample {
    QString id;
    QString title;
    QString category;
    QString payload;
};

const QList<Sample> &samples()
{
    static const QList<Sample> list{
        {QStringLiteral("login-1"), QStringLiteral("Mail"), QStringLiteral("credential"),
         QString::fromUtf8("{\"title\":\"Mail\",\"username\":\"ada\",\"password\":\"p\u00e4ss \\\"quoted\\\" 1\"}")},
        {QStringLiteral("note-2"), QStringLiteral("Safe code"), QStringLiteral("secureNote"),
         QString::fromUtf8(
             "{\"title\":\"Safe code\",\"note\":\"line one\\nline two \u0645\u0631\u062d\u0628\u0627\"}")},
        {QStringLiteral("card-3"), QStringLiteral("Card"), QStringLiteral("creditCard"),
         QStringLiteral("{\"title\":\"Card\",\"number\":\"4111111111111111\"}")},
    };
    return list;
}

VaultItem itemOf(const Sample &sample)
{
    VaultItem item;
    item.id = sample.id;
    item.title = sample.title;
    item.categoryType = sample.category;
    item.createdAt = 1000;
    item.updatedAt = 2000;
    item.encryptedPayload = CipherText::sealText(sample.payload, *CryptoService::loadedKey());
    return item;
}

} // namespace

// A backup file written through the settings screen of one installation and read through the
// settings screen of another one, with its own keys and its own database.
class SettingsScreenBackupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void exportHereImportThere_data();
    void exportHereImportThere();
};

void SettingsScreenBackupTest::exportHereImportThere_data()
{
    QTest::addColumn<QString>("filePassword");
    QTest::addColumn<QString>("typedOnImport");
    QTest::addColumn<bool>("imported");

    QTest::newRow("typed as chosen") << "file pass "
                                     << "file pass " << true;
    // A trailing blank is part of the password: without it the file stays shut.
    QTest::newRow("trailing blank left out") << "file pass "
                                             << "file pass" << false;
    QTest::newRow("another password") << "file pass"
                                      << "master of the other vault" << false;
}

void SettingsScreenBackupTest::exportHereImportThere()
{
    QFETCH(QString, filePassword);
    QFETCH(QString, typedOnImport);
    QFETCH(bool, imported);
    const auto l = lookupAppLocalizations(QStringLiteral("en"));

    Installation home;
    home.open(QStringLiteral("home master password"));
    if (QTest::currentTestFailed())
        return;
    QList<VaultItem> originals;
    for (const Sample &sample : samples()) {
        originals << itemOf(sample);
        run(home.database->insertVaultItem(originals.last()));
    }
    home.activate(l->exportVault());
    home.answerPrompt(filePassword);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(home.shows(l->exportSuccess()));
    QCOMPARE(home.sheet.files.size(), 1);
    const QByteArray file = home.sheet.files.first().content;
    // What leaves the vault is sealed: no secret stands in the file in clear.
    QVERIFY(!file.contains("4111111111111111"));
    QVERIFY(!file.contains("line one"));
    QVERIFY(!home.screen->model().isExporting());
    home.close();

    Installation other;
    other.open(QStringLiteral("master of the other vault"));
    if (QTest::currentTestFailed())
        return;
    QFile chosen(other.dir.filePath(QStringLiteral("drennvale_backup.json")));
    QVERIFY(chosen.open(QIODevice::WriteOnly));
    chosen.write(file);
    chosen.close();
    other.pickedFile = chosen.fileName();
    other.activate(l->importVault());
    other.answerPrompt(typedOnImport);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(other.shows(imported ? l->importSuccess() : l->importFailed()));
    QVERIFY(!other.screen->model().isImporting());

    const QList<VaultItem> arrived = run(other.database->getAllVaultItems());
    QCOMPARE(other.providers->vaultRefresh().state(), imported ? 1 : 0);
    if (!imported) {
        QVERIFY(arrived.isEmpty());
        other.close();
        return;
    }
    QCOMPARE(arrived.size(), samples().size());
    for (const Sample &sample : samples()) {
        const auto found =
            std::find_if(arrived.begin(), arrived.end(), [&](const VaultItem &item) { return item.id == sample.id; });
        QVERIFY2(found != arrived.end(), qPrintable(sample.id));
        QCOMPARE(found->title, sample.title);
        // Sealed under this installation's key; every field reads back as it was written (the
        // file adds the item's category, colour and times beside them).
        const QJsonObject written = QJsonDocument::fromJson(sample.payload.toUtf8()).object();
        const QJsonObject read =
            QJsonDocument::fromJson(run(CryptoService::decrypt(found->encryptedPayload)).toUtf8()).object();
        QVERIFY(!written.isEmpty());
        for (auto field = written.begin(); field != written.end(); ++field)
            QCOMPARE(read.value(field.key()), field.value());
        QCOMPARE(read.value(QStringLiteral("category_type")).toString(), sample.category);
    }
    // The other installation's key is its own: the first one's cipher text does not open here.
    bool opened = true;
    try {
        (void)run(CryptoService::decrypt(originals.first().encryptedPayload));
    } catch (const std::exception &) {
        opened = false;
    }
    QVERIFY(!opened);
    other.close();
}

QTEST_MAIN(SettingsScreenBackupTest)
#include "tst_settings_screen_backup.moc"
