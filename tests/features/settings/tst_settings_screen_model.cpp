/*
 * Drives SettingsScreenModel over a real SQLCipher store, the real backup file and the real local
 * bridge, with fakes only for the windows (password prompts, file picker, security settings, share
 * anchor), the biometric unlock steps and the platform services. The process-wide key hierarchy is
 * set up once in initTestCase, and init prepares it for each case so that every Installation
 * starts with a fresh folder and a fresh database key. A case scripts an Installation's answers
 * and runs one model action to its end with run. It then checks the recorded notices, offered
 * files, prompt titles and vault refresh state, and that the lifecycle-ignore flag of auth is off
 * again. The "outlives its model" cases start an action, destroy the model while the action is
 * suspended, and then finish the task.
 */
#include "features/settings/SettingsScreenModel.h"
#include "l10n/AppLocalizations.h"
#include "services/bridge/BridgeVaultAccess.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/items/BackupService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"

#include "support/FakeBiometricPrompt.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShareSheet.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/LogRecorder.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>
#include <stdexcept>

using TaskRunner::run;

namespace {

// Master password of the single key hierarchy: set up in initTestCase and used again by init to
// unlock whenever a case left the vault locked.
const QString kMaster = QStringLiteral("correct horse battery staple");

// The bridge's vault routes are not driven here: a locked vault is enough.
class LockedBridgeVault final : public BridgeVaultAccess {
public:
    // Reporting a locked vault is enough for these tests, so the remaining routes only return
    // empty results.
    bool isUnlocked() const override { return false; }
    QCoro::Task<QString> exportEnvelope() override { co_return QString(); }
    QCoro::Task<BridgeMergeResult> mergeEnvelope(QString) override { co_return BridgeMergeResult{}; }
    QCoro::Task<BridgeAssertionResult> signAssertion(nlohmann::ordered_json, QString, QString) override
    {
        co_return BridgeAssertionResult{};
    }
    void bumpVaultRefresh() override {}
};

// One installation: its keys, its SQLCipher file, the providers and the model with scripted
// windows (password answers in order, the file the dialog returns).
struct Installation {
    FakeVaultAccess vault;
    FakeShellSettings settings;
    InMemoryPreferences preferences;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock;
    FakeBiometricPrompt biometric;
    FakeShareSheet sheet;
    QTemporaryDir dir;
    // Members are destroyed in reverse order, so the model goes before the providers, the
    // providers before the database, and the database before the temporary folder holding its
    // file.
    std::unique_ptr<SqlCipherDatabaseService> database;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<SettingsScreenModel> model;

    // Consumed front to back by answer; when the list is empty the prompt returns nullopt, which
    // the model treats as a closed prompt.
    QList<std::optional<QString>> passwordAnswers;
    // Records the title of every prompt, including ones left unanswered, so cases can count
    // prompts and check which action asked.
    QStringList promptTitles;
    std::optional<QString> pickedFile;
    int securitySettingsOpened = 0;
    // Returned by openSecuritySettings; false makes the model see that no settings program could
    // be opened.
    bool securitySettingsFound = true;
    // Makes enable throw, as when the keychain refuses to store the biometric key.
    bool failEnable = false;
    int keyDeletions = 0;
    // Filled in emission order from the model's notice signal.
    QList<SettingsScreenModel::Notice> notices;

    Installation()
    {
        // Each Installation's database lives in its own temporary folder, which init relies on
        // when it drops the previous wrapped database key.
        database = std::make_unique<SqlCipherDatabaseService>(dir.path(), clock, 30);
        AppProviders::Dependencies deps{
            preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 0; }};
        deps.itemStore = database.get();
        deps.biometricPrompt = &biometric;
        providers = std::make_unique<AppProviders>(std::move(deps));
        providers->shareSheet = &sheet;
        SettingsScreenModel::Windows windows;
        // Only the title is recorded; the other two prompt arguments are ignored by the fake.
        windows.askPassword = [this](QString title, QString, bool) -> QCoro::Task<std::optional<QString>> {
            return answer(this, title);
        };
        windows.pickImportFile = [this](QString) -> QCoro::Task<std::optional<QString>> { return picked(this); };
        windows.openSecuritySettings = [this] {
            ++securitySettingsOpened;
            return securitySettingsFound;
        };
        windows.shareAnchor = [] { return QRect(400, 300, 1, 1); };
        SettingsScreenModel::BiometricUnlock unlock;
        // Each lambda returns a task from a static coroutine whose parameters are copied into its
        // frame, so the task does not depend on the lambda object staying alive.
        unlock.enable = [this]() -> QCoro::Task<void> { return enable(this); };
        unlock.deleteKey = [this]() -> QCoro::Task<void> { return deleteKey(this); };
        unlock.setEnabledFlag = [this](bool on) -> QCoro::Task<void> { return setFlag(this, on); };
        model = std::make_unique<SettingsScreenModel>(*providers, std::move(windows), std::move(unlock));
        // The connection lives until the model is destroyed, and the model is destroyed before the
        // notices list, so the captured this stays valid for every delivery.
        QObject::connect(model.get(), &SettingsScreenModel::notice,
                         [this](const SettingsScreenModel::Notice &n) { notices << n; });
    }

    static QCoro::Task<std::optional<QString>> answer(Installation *self, QString title)
    {
        self->promptTitles << title;
        // Answers are handed out in the order they were queued: with two queued, the first prompt
        // gets the first answer and the second prompt gets the second.
        co_return self->passwordAnswers.isEmpty() ? std::nullopt : self->passwordAnswers.takeFirst();
    }
    static QCoro::Task<std::optional<QString>> picked(Installation *self)
    {
        // A copy: GCC 12 moves from a member named in co_return, which emptied the chosen file
        // after the first import.
        std::optional<QString> file = self->pickedFile;
        co_return file;
    }
    static QCoro::Task<void> enable(Installation *self)
    {
        // An exception thrown inside the coroutine is stored in the task and rethrown where the
        // model awaits it; the "key not stored" row expects this to lead to one key deletion and
        // the switch staying off.
        if (self->failEnable)
            throw std::runtime_error("keychain refused the biometric key");
        co_return;
    }
    static QCoro::Task<void> deleteKey(Installation *self)
    {
        ++self->keyDeletions;
        co_return;
    }
    static QCoro::Task<void> setFlag(Installation *self, bool on)
    {
        // Writes the flag to the fake shell settings, so biometricSwitch can compare it with the
        // model's own biometricEnabled.
        self->settings.biometricEnabled = on;
        co_return;
    }

    // Keeps only the texts, in order, so a comparison checks the number, order and wording of the
    // notices at once.
    QStringList noticeTexts() const
    {
        QStringList texts;
        for (const auto &n : notices)
            texts << n.text;
        return texts;
    }

    void addItem(const QString &id, const QString &note)
    {
        VaultItem item;
        item.id = id;
        item.title = QStringLiteral("Item ") + id;
        item.categoryType = QStringLiteral("secureNote");
        item.createdAt = 1;
        item.updatedAt = 2;
        // The id and the note are placed into the JSON without escaping, so callers pass plain
        // words such as "alpha".
        const QString payload = QStringLiteral(R"({"title":"Item %1","note":"%2"})").arg(id, note);
        // Sealed under the key that is currently loaded, so the vault must be unlocked; init makes
        // sure of this before each case.
        item.encryptedPayload = CipherText::sealText(payload, *CryptoService::loadedKey());
        // Written straight to the store, without going through the model, so the export has items
        // to put in the file.
        run(database->insertVaultItem(item));
    }
};

std::unique_ptr<AppLocalizations> en()
{
    return lookupAppLocalizations(QStringLiteral("en"));
}

} // namespace

// The settings actions over a real SQLCipher vault, the real backup file and the real bridge.
class SettingsScreenModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void exportOutcome_data();
    void exportOutcome();
    void exportOfAnEmptyVaultAsksNoPassword();
    void exportThenImportOnASecondInstallation();
    void importOutcome_data();
    void importOutcome();
    void backupActionOutlivesItsModel_data();
    void backupActionOutlivesItsModel();
    void biometricSwitch_data();
    void biometricSwitch();
    void biometricSwitchOutlivesItsModel();
    void bridgePinIsCopiedThroughTheClipboardServiceAndNeverLogged();

private:
    InMemorySecureStore m_keychain;
    InMemoryPreferences m_keyPreferences;
};

void SettingsScreenModelTest::initTestCase()
{
    DebugLog::silence();
    // Installed once for the whole process; every Installation's SqlCipherDatabaseService and
    // CipherText call uses this hierarchy.
    CryptoService::install(m_keychain, m_keyPreferences);
    run(CryptoService::setupMasterPassword(kMaster));
    run(CryptoService::completeSetup());
}

void SettingsScreenModelTest::init()
{
    // A case may end with the vault locked; unlocking again here keeps CryptoService::loadedKey
    // usable by addItem.
    if (!CryptoService::isUnlocked())
        QVERIFY(run(CryptoService::unlockWithPassword(kMaster)));
    // Forgets the previous case's open database key, so the next store opens its new file under a
    // key of its own.
    CryptoService::forgetOpenDbKey();
    // Each case is a new installation with a folder of its own: the last one's database key
    // goes with its folder (a missing file under a kept key is refused).
    m_keychain.entries().remove(QStringLiteral("db_key_wrapped"));
}

void SettingsScreenModelTest::exportOutcome_data()
{
    QTest::addColumn<QString>("password"); // empty: the prompt was closed
    QTest::addColumn<int>("sheet");        // 0 saved, 1 dialog closed, 2 sheet failed
    QTest::addColumn<QString>("notice");   // the message key shown, or empty for none
    QTest::addColumn<int>("filesOffered");

    // The trailing blank checks that the password reaches the backup service exactly as typed.
    QTest::newRow("saved") << "file pass " << 0 << "exportSuccess" << 1;
    // A closed save dialog still counts as one offered file, but it leads to no notice.
    QTest::newRow("save dialog closed is a cancel, not a success") << "file pass" << 1 << "" << 1;
    QTest::newRow("sheet failed") << "file pass" << 2 << "exportFailed" << 0;
    // With no answer queued, the single prompt returns nullopt: nothing is offered and no notice
    // follows.
    QTest::newRow("prompt closed") << "" << 0 << "" << 0;
}

void SettingsScreenModelTest::exportOutcome()
{
    QFETCH(QString, password);
    QFETCH(int, sheet);
    QFETCH(QString, notice);
    QFETCH(int, filesOffered);
    Installation home;
    home.addItem(QStringLiteral("a"), QStringLiteral("alpha"));
    if (!password.isEmpty())
        home.passwordAnswers << password;
    // Maps the row's code onto the fake: 1 makes it report cancellation, 2 makes it fail, and 0
    // makes it report success.
    home.sheet.outcome = sheet == 1 ? ShareOutcome::cancelled : ShareOutcome::shared;
    home.sheet.fail = sheet == 2;

    run(home.model->exportVault());

    const auto l = en();
    const QMap<QString, QString> texts{{"exportSuccess", l->exportSuccess()}, {"exportFailed", l->exportFailed()}};
    QCOMPARE(home.noticeTexts(), notice.isEmpty() ? QStringList() : QStringList{texts.value(notice)});
    QCOMPARE(home.sheet.files.size(), filesOffered);
    // Every row, including the closed prompt, expects exactly one prompt, titled with the export
    // action.
    QCOMPARE(home.promptTitles, QStringList{l->exportVault()});
    QVERIFY(!home.model->isExporting());
    // Whatever the outcome, the lifecycle-ignore flag of auth must be off again once the action
    // has ended.
    QVERIFY(!home.providers->auth().ignoreLifecycle);
}

void SettingsScreenModelTest::exportOfAnEmptyVaultAsksNoPassword()
{
    Installation home;
    home.passwordAnswers << QStringLiteral("file pass");
    run(home.model->exportVault());
    // With no items in the vault, the model only warns: the queued answer is never taken, and no
    // prompt or file follows.
    QCOMPARE(home.noticeTexts(), QStringList{en()->emptyVaultExportWarning()});
    QVERIFY(home.promptTitles.isEmpty());
    QVERIFY(home.sheet.files.isEmpty());
    QVERIFY(!home.providers->auth().ignoreLifecycle);
}

void SettingsScreenModelTest::exportThenImportOnASecondInstallation()
{
    Installation home;
    home.addItem(QStringLiteral("a"), QStringLiteral("alpha"));
    home.addItem(QStringLiteral("b"), QStringLiteral("bravo"));
    // A trailing blank is part of the password.
    home.passwordAnswers << QStringLiteral("file pass ");
    run(home.model->exportVault());
    QCOMPARE(home.sheet.files.size(), 1);

    // A second installation of the vault's keys, without the first one's database key.
    m_keychain.entries().remove(QStringLiteral("db_key_wrapped"));
    // Together with the removed wrap above, this makes the second store open under a new database
    // key of its own.
    CryptoService::forgetOpenDbKey();
    Installation other;
    // The chosen file sits in the second installation's own folder, as if the user had copied it
    // there.
    QFile file(other.dir.filePath(QStringLiteral("drennvale_backup.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(home.sheet.files.first().content);
    file.close();
    other.pickedFile = file.fileName();
    // The same password without its trailing blank is refused: importFailed is shown and nothing
    // is stored.
    other.passwordAnswers << QStringLiteral("file pass");
    run(other.model->importVault());
    QCOMPARE(other.noticeTexts(), QStringList{en()->importFailed()}); // without the blank: wrong password
    QCOMPARE(run(other.database->getAllVaultItems()).size(), 0);

    other.notices.clear();
    other.passwordAnswers << QStringLiteral("file pass ");
    run(other.model->importVault());
    QCOMPARE(other.noticeTexts(), QStringList{en()->importSuccess()});
    // A successful import's notice stays up for the model's own import duration.
    QCOMPARE(other.notices.first().durationMs, SettingsScreenModel::kImportNoticeMs);
    QCOMPARE(run(other.database->getAllVaultItems()).size(), 2);
    // After the successful import the refresh state reads 1, whereas every row of importOutcome
    // leaves it at 0.
    QCOMPARE(other.providers->vaultRefresh().state(), 1);
}

void SettingsScreenModelTest::importOutcome_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file chosen
    QTest::addColumn<QString>("password");   // empty: the prompt was closed
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("prompts");

    // No file is chosen, so pickedFile stays nullopt and zero prompts are expected: the file is
    // picked before the password is asked.
    QTest::newRow("no file chosen") << QByteArray() << "pw"
                                    << "" << 0;
    // A file is chosen but the prompt is closed: one prompt, then nothing, not even a failure
    // notice.
    QTest::newRow("prompt closed") << QByteArray("{}") << ""
                                   << "" << 1;
    // Bytes that are not valid UTF-8 make the import fail after the password has been given.
    QTest::newRow("not UTF-8") << QByteArray("{\"salt\":\"\xff\xfe\"}") << "pw"
                               << "importFailed" << 1;
    // Valid JSON, but an array rather than a backup object.
    QTest::newRow("not a backup") << QByteArray("[1,2,3]") << "pw"
                                  << "importFailed" << 1;
}

void SettingsScreenModelTest::importOutcome()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(QString, notice);
    QFETCH(int, prompts);
    Installation home;
    // Empty content means no file is written, so the picker returns nullopt.
    if (!content.isEmpty()) {
        QFile file(home.dir.filePath(QStringLiteral("chosen.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        home.pickedFile = file.fileName();
    }
    if (!password.isEmpty())
        home.passwordAnswers << password;

    run(home.model->importVault());

    QCOMPARE(home.noticeTexts(), notice.isEmpty() ? QStringList() : QStringList{en()->importFailed()});
    QCOMPARE(home.promptTitles.size(), prompts);
    // Neither a cancelled nor a failed import touches the refresh state.
    QCOMPARE(home.providers->vaultRefresh().state(), 0);
    QVERIFY(!home.model->isImporting());
    QVERIFY(!home.providers->auth().ignoreLifecycle);
}

void SettingsScreenModelTest::backupActionOutlivesItsModel_data()
{
    QTest::addColumn<bool>("exporting");
    QTest::newRow("export") << true;
    QTest::newRow("import") << false;
}

// The screen, and with it its model, may end while the file's key is derived on a worker (a
// lock, a language change that builds the screens again): the action goes on to its end on the
// service it began with.
void SettingsScreenModelTest::backupActionOutlivesItsModel()
{
    QFETCH(bool, exporting);
    Installation home;
    home.addItem(QStringLiteral("a"), QStringLiteral("alpha"));
    if (!exporting) {
        // The vault's own backup, imported again: equal times go to the file.
        home.passwordAnswers << QStringLiteral("file pass");
        run(home.model->exportVault());
        QCOMPARE(home.sheet.files.size(), 1);
        QFile file(home.dir.filePath(QStringLiteral("drennvale_backup.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // takeFirst empties the share sheet's list, so the later check sees only the file offered
        // by the export under test.
        file.write(home.sheet.files.takeFirst().content);
        file.close();
        home.pickedFile = file.fileName();
        // Cleared so the QTRY_COMPARE below counts only the prompt of the action under test.
        home.promptTitles.clear();
    }
    home.passwordAnswers << QStringLiteral("file pass");

    // A QCoro task runs as soon as it is created, up to its first suspension; the action is held
    // here without being awaited.
    QCoro::Task<void> action = exporting ? home.model->exportVault() : home.model->importVault();
    // The prompt is answered at once, so the action now waits inside the service.
    QTRY_COMPARE(home.promptTitles.size(), 1);
    // The model goes while the action is still suspended inside the service.
    home.model.reset();
    // The action still finishes, and its result is checked against the store and the share sheet
    // rather than the model.
    run(std::move(action));

    if (exporting) {
        QCOMPARE(home.sheet.files.size(), 1);
    } else {
        QCOMPARE(run(home.database->getAllVaultItems()).size(), 1);
        QCOMPARE(home.providers->vaultRefresh().state(), 1);
    }
    QVERIFY(!home.providers->auth().ignoreLifecycle);
}

void SettingsScreenModelTest::biometricSwitch_data()
{
    QTest::addColumn<bool>("canCheck");
    QTest::addColumn<bool>("deviceSupported");
    QTest::addColumn<bool>("enrolled");
    QTest::addColumn<int>("prompt"); // 0 match, 1 rejected, 2 prompt failed, 3 no settings program
    QTest::addColumn<bool>("failEnable");
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("settingsOpened");
    QTest::addColumn<int>("keyDeletions");

    QTest::newRow("turned on") << true << true << true << 0 << false << true << "ui2BiometricEnabled" << 0 << 0;
    // Neither canCheck nor deviceSupported is set, so biometricAvailable is false and the switch
    // refuses with the not-supported notice.
    QTest::newRow("no reader") << false << false << true << 0 << false << false << "biometricsNotSupported" << 0 << 0;
    // Without an enrolled finger the model opens the security settings once and shows the enrol
    // prompt.
    QTest::newRow("no finger enrolled") << true << true << false << 0 << false << false
                                        << "settingsEnrollBiometricsPrompt" << 1 << 0;
    // Code 3 makes openSecuritySettings return false, which leads to a different notice; the
    // prompt itself is never reached.
    QTest::newRow("no finger enrolled, no settings program")
        << true << true << false << 3 << false << false << "settingsEnrollBiometricsNoSettingsApp" << 1 << 0;
    // Code 1 sets neither accept nor fail, so the prompt rejects quietly: the switch stays off and
    // no notice is shown.
    QTest::newRow("prompt cancelled") << true << true << true << 1 << false << false << "" << 0 << 0;
    QTest::newRow("prompt failed") << true << true << true << 2 << false << false << "biometricFailedOrCancelled" << 0
                                   << 0;
    // The finger matches, but enable throws, so the model deletes the wrap once and leaves the
    // switch off.
    QTest::newRow("key not stored: wrap deleted again")
        << true << true << true << 0 << true << false << "ui2BiometricEnableFailed" << 0 << 1;
}

void SettingsScreenModelTest::biometricSwitch()
{
    QFETCH(bool, canCheck);
    QFETCH(bool, deviceSupported);
    QFETCH(bool, enrolled);
    QFETCH(int, prompt);
    QFETCH(bool, failEnable);
    QFETCH(bool, switchedOn);
    QFETCH(QString, notice);
    QFETCH(int, settingsOpened);
    QFETCH(int, keyDeletions);
    Installation home;
    home.biometric.canCheck = canCheck;
    home.biometric.deviceSupported = deviceSupported;
    home.biometric.enrolled = enrolled;
    home.biometric.accept = prompt == 0;
    home.biometric.fail = prompt == 2;
    home.failEnable = failEnable;
    home.securitySettingsFound = prompt != 3;
    run(home.model->checkBiometricStatus());
    // Availability holds when either of the two checks is true.
    QCOMPARE(home.model->biometricAvailable(), canCheck || deviceSupported);

    run(home.model->toggleBiometric(true));

    const auto l = en();
    const QMap<QString, QString> texts{
        {"ui2BiometricEnabled", l->ui2BiometricEnabled()},
        {"biometricsNotSupported", l->biometricsNotSupported()},
        {"settingsEnrollBiometricsPrompt", l->settingsEnrollBiometricsPrompt()},
        {"settingsEnrollBiometricsNoSettingsApp", l->settingsEnrollBiometricsNoSettingsApp()},
        {"biometricFailedOrCancelled", l->biometricFailedOrCancelled()},
        {"ui2BiometricEnableFailed", l->ui2BiometricEnableFailed()}};
    QCOMPARE(home.model->biometricEnabled(), switchedOn);
    QCOMPARE(home.settings.biometricEnabled, switchedOn);
    QCOMPARE(home.noticeTexts(), notice.isEmpty() ? QStringList() : QStringList{texts.value(notice)});
    QCOMPARE(home.securitySettingsOpened, settingsOpened);
    QCOMPARE(home.keyDeletions, keyDeletions);

    if (switchedOn) {
        // Turning off writes the flag first, then deletes the wrap.
        run(home.model->toggleBiometric(false));
        QVERIFY(!home.model->biometricEnabled());
        QVERIFY(!home.settings.biometricEnabled);
        // The single deletion comes from turning the switch off, since turning it on deleted
        // nothing.
        QCOMPARE(home.keyDeletions, 1);
    }
}

// The finger may come after the screen ended: the wrap and its flag are still written together.
void SettingsScreenModelTest::biometricSwitchOutlivesItsModel()
{
    Installation home;
    run(home.model->checkBiometricStatus());
    // Keeps the fake's prompt pending until release is called, so the model can be destroyed
    // during the prompt.
    home.biometric.held = true;
    QCoro::Task<void> toggle = home.model->toggleBiometric(true);
    // Spins the event loop until the prompt has actually been asked.
    QTRY_COMPARE(home.biometric.prompts, 1);
    home.model.reset();
    home.biometric.release();
    run(std::move(toggle));
    QVERIFY(home.settings.biometricEnabled);
    // Enabling succeeded after the model was gone, so the flag is written and no wrap is deleted.
    QCOMPARE(home.keyDeletions, 0);
}

void SettingsScreenModelTest::bridgePinIsCopiedThroughTheClipboardServiceAndNeverLogged()
{
    // Created first, so it records every log line written while the bridge and the model run.
    LogRecorder log;
    Installation home;
    InMemorySecureStore bridgeKeychain;
    LockedBridgeVault bridgeVault;
    LocalBridgeService::Options options;
    options.port = 0; // an ephemeral port on 127.0.0.1
    LocalBridgeService bridge(bridgeKeychain, home.preferences, home.clock, bridgeVault, options);
    // The providers take this existing bridge from the factory instead of building one of their
    // own.
    home.providers->setLocalBridgeFactory([&bridge] { return &bridge; });
    QVERIFY(QTest::qWaitFor([&] { return bridge.isInitialized(); }, 5000));

    run(home.model->setBridgeEnabled(true));
    QVERIFY(bridge.enabled());
    // The PIN appears only once enabling has finished, so the test waits for it.
    QVERIFY(QTest::qWaitFor([&] { return !bridge.pin().isEmpty(); }, 5000));
    const QString first = bridge.pin();

    run(home.model->copyBridgePin());
    // The copy goes through the clipboard service, whose fake records every copied text in order.
    QCOMPARE(home.clipboard.copies, QStringList{first});
    QCOMPARE(home.noticeTexts(), QStringList{en()->localBridgePinCopied()});

    run(home.model->renewBridgePin());
    // Renewing replaces the PIN, so the second copy must hold the new value.
    QVERIFY(bridge.pin() != first);
    run(home.model->copyBridgePin());
    QCOMPARE(home.clipboard.copies, QStringList({first, bridge.pin()}));
    // Neither the first PIN nor the renewed one may appear in any recorded log line.
    for (const QString &line : log.lines()) {
        QVERIFY2(!line.contains(first) && !line.contains(bridge.pin()), qPrintable(line));
    }
    run(home.model->setBridgeEnabled(false));
    QVERIFY(!bridge.enabled());
    // Disposed explicitly before the local bridge object goes out of scope at the end of the
    // function.
    bridge.dispose();
}

QTEST_MAIN(SettingsScreenModelTest)
#include "tst_settings_screen_model.moc"
