/*
 * Renders the application's screens over fake stores, vaults and services into PNG files, in
 * several themes, languages and window sizes. The files go to the folder named by the first
 * argument. Each render function builds a ShellFixture or a bare widget and drives it through a
 * fixed sequence of typing, pushes and clicks. It waits with settle so that queued layout and
 * painting finish, then grabs the widget into a named file. saveScreen grabs the screen instead,
 * for popups shown in windows of their own. A loopback HTTP server answers the breach range
 * queries, so the health scan has results without any network. The second argument picks a subset
 * of the renders; main runs all of them otherwise.
 */
#include "features/auth/AuthScreen.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/editor/AddItemScreen.h"
#include "features/editor/CategoryPickerSheet.h"
#include "features/editor/PasskeyCardWidget.h"
#include "features/generator/GeneratorTab.h"
#include "features/health/VaultHealthScan.h"
#include "features/health/VaultHealthSheet.h"
#include "features/home/MainScreen.h"
#include "features/onboarding/OnboardingScreen.h"
#include "features/recovery/ForgotPasswordModel.h"
#include "features/recovery/ForgotPasswordScreen.h"
#include "features/settings/CloudCard.h"
#include "features/settings/SettingsRow.h"
#include "features/settings/SettingsScreen.h"
#include "features/templates/TemplatePickerSheet.h"
#include "features/vault/VaultItemActions.h"
#include "features/vault/VaultScreen.h"
#include "l10n/AppLocalizations.h"
#include "platform/SecureStore.h"
#include "services/bridge/BridgeVaultAccess.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/items/PasskeyService.h"
#include "support/InMemorySecureStore.h"
#include "support/LoopbackHttpServer.h"
#include "support/MemoryVaultItemSource.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/AppTheme.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"
#include "ui/PasswordGeneratorSheet.h"
#include "ui/PasswordInputPage.h"
#include "ui/SnackBar.h"
#include "ui/SnackBarHost.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cstring>
#include <nlohmann/json.hpp>

// Renders the main screens over fakes into PNG files for review: scripts/screenshots.
namespace {

// This is the output folder. main sets it once before any render, and every file name is resolved
// against it.
QString g_folder;

void settle(int ms = 400)
{
    // QTest::qWait processes events while it waits, so pending layout, painting and queued calls
    // run before the next grab.
    QTest::qWait(ms);
}

// save waits the default 400 ms, then grabs the fixture's root widget. A failed write ends the run
// through qFatal, so no file is silently skipped.
void save(ShellFixture &f, const QString &name)
{
    settle();
    const QString path = QDir(g_folder).filePath(name + QStringLiteral(".png"));
    if (!f.root->grab().save(path))
        qFatal("could not write %s", qPrintable(path));
    qInfo("screenshots: %s", qPrintable(path));
}

// The bridge card needs a bridge; its vault routes are never asked here.
class IdleBridgeVault final : public BridgeVaultAccess {
public:
    // The bridge reports itself as locked and each route returns an empty result, so the bridge
    // can be switched on while never touching a vault.
    bool isUnlocked() const override { return false; }
    QCoro::Task<QString> exportEnvelope() override { co_return QString(); }
    QCoro::Task<BridgeMergeResult> mergeEnvelope(QString) override { co_return BridgeMergeResult{}; }
    QCoro::Task<BridgeAssertionResult> signAssertion(nlohmann::ordered_json, QString, QString) override
    {
        co_return BridgeAssertionResult{};
    }
    void bumpVaultRefresh() override {}
};

// noKey and noFlag are no-op coroutines that fill SettingsScreen's three callbacks in
// renderSettings and renderScreensIn.
QCoro::Task<void> noKey()
{
    co_return;
}

QCoro::Task<void> noFlag(bool)
{
    co_return;
}

// Every state of a cloud card, in the screen's theme and language: not configured, signed out,
// signing in, taken by another store, connected, and connected while a backup runs.
void renderCloudCards(ShellFixture &f, const QString &suffix)
{
    using State = CloudConnections::CardState;
    // The labels come from the fixture's current locale, so the cards match the language of the
    // screen grabbed just before.
    const auto l = lookupAppLocalizations(f.providers->locale().state());
    QWidget sheet;
    sheet.setObjectName(QStringLiteral("CloudSheet"));
    sheet.setStyleSheet(
        QStringLiteral("#CloudSheet{background:%1;}").arg(AppTheme::css(AppTheme::current().pageBackground)));
    auto *grid = new QGridLayout(&sheet);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(14);
    // These are six views, two per row (row i / 2, column i % 2). For example, index 4, the first
    // connected card, lands at row 2, column 0.
    const QList<CloudCard::View> views{
        {CloudProvider::googleDrive, State::notConfigured, {}, {}, false, false, false, false, nullptr, {}},
        {CloudProvider::oneDrive, State::signedOut, {}, {}, false, false, false, false, nullptr, {}},
        {CloudProvider::iCloud, State::signedOut, {}, {}, true, true, false, false, nullptr, {}},
        {CloudProvider::googleDrive,
         State::blocked,
         {},
         QStringLiteral("OneDrive"),
         false,
         false,
         false,
         false,
         nullptr,
         {}},
        {CloudProvider::oneDrive,
         State::connected,
         QStringLiteral("ada@example.org"),
         {},
         false,
         false,
         false,
         false,
         nullptr,
         {}},
        {CloudProvider::oneDrive,
         State::connected,
         QStringLiteral("ada@example.org"),
         {},
         false,
         true,
         true,
         false,
         nullptr,
         {}},
    };
    for (int i = 0; i < views.size(); ++i) {
        auto *card = new CloudCard(*l, views[i], &sheet);
        card->setFixedWidth(440);
        // As tall as the settings column makes it at that width (labels that wrap need more).
        card->ensurePolished();
        card->setFixedHeight(card->heightForWidth(440));
        grid->addWidget(card, i / 2, i % 2, Qt::AlignTop);
    }
    // adjustSize fits the sheet to its grid before it is shown, so the grab covers all six cards.
    sheet.adjustSize();
    sheet.show();
    settle();
    const QString path = QDir(g_folder).filePath(QStringLiteral("cloud-cards-") + suffix + QStringLiteral(".png"));
    if (!sheet.grab().save(path))
        qFatal("could not write %s", qPrintable(path));
    qInfo("screenshots: %s", qPrintable(path));
}

// The settings tab (with the bridge switched on), scrolled to the top and to the bottom, and
// the password prompt of an export.
void renderSettings(ShellFixture &f, const QString &suffix)
{
    InMemorySecureStore keychain;
    IdleBridgeVault bridgeVault;
    LocalBridgeService::Options options;
    options.port = 0;
    LocalBridgeService bridge(keychain, f.preferences, f.clock, bridgeVault, options);
    (void)QTest::qWaitFor([&] { return bridge.isInitialized(); }, 5000);
    TaskRunner::run(bridge.setEnabled(true));
    // The factory captures bridge by reference, so it is valid only while this function runs.
    // dispose at the end runs while bridge still exists.
    f.providers->setLocalBridgeFactory([&bridge] { return &bridge; });
    // The tab factory is replaced before tab 2 is selected below, so the selected tab can be built
    // from these callbacks.
    f.providers->settingsTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new SettingsScreen(p, {&noKey, &noKey, &noFlag}, {}, parent);
    };
    auto *main = f.root->findChild<MainScreen *>();
    if (!main)
        qFatal("no tab shell");
    main->selectTab(2);
    save(f, QStringLiteral("settings-") + suffix);
    renderCloudCards(f, suffix);
    auto *settings = f.root->findChild<SettingsScreen *>();
    auto *scroll = settings->findChild<QScrollArea *>();
    // Scrolling to the scroll bar's maximum shows the bottom of the settings column for the second
    // grab.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    save(f, QStringLiteral("settings-bottom-") + suffix);
    // The prompt of an export, in the screen's language as the screen asks it.
    const auto l = lookupAppLocalizations(f.providers->locale().state());
    // push can return null. The prompt is typed into and grabbed only when a page came back, and
    // its callback ignores the answer.
    PasswordInputPage *page = PasswordInputPage::push(settings, l->exportVault(), l->createBackupPasswordDescription(),
                                                      true, [](std::optional<QString>) {});
    if (page) {
        QTest::keyClicks(page->passwordField()->edit(), QStringLiteral("backup pass"));
        save(f, QStringLiteral("password-prompt-") + suffix);
        page->close();
    }
    // A short wait after the prompt closes, before the bridge is disposed.
    settle(100);
    bridge.dispose();
}

std::unique_ptr<ShellFixture> make(const QString &theme, const QString &language, bool firstLaunch,
                                   QSize size = QSize(960, 720))
{
    // The theme and language are set before start, which builds the shell. firstLaunch true leads
    // to onboarding, and false leads to the unlock screen.
    auto f = std::make_unique<ShellFixture>();
    f->settings.theme = theme;
    f->settings.language = language;
    f->start(firstLaunch, size);
    settle(100);
    return f;
}

void renderTheme(const QString &suffix, const QString &theme, const QString &language)
{
    {
        auto f = make(theme, language, true);
        save(*f, QStringLiteral("onboarding-") + suffix);
        // kPageCount - 1 is the last page, since pages count from zero.
        f->screen<OnboardingScreen>()->goToPage(OnboardingScreen::kPageCount - 1);
        save(*f, QStringLiteral("onboarding-last-") + suffix);
        f->providers->auth().showSetup();
        settle(50);
        AuthScreen *auth = f->screen<AuthScreen>();
        QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("sunny harbour 42"));
        QTest::keyClicks(auth->confirmField()->edit(), QStringLiteral("sunny harbour 42"));
        save(*f, QStringLiteral("create-password-") + suffix);
        // Finishing setup with the same password typed above leads to the recovery key screen
        // grabbed next.
        TaskRunner::run(f->providers->auth().setupMasterPassword(QStringLiteral("sunny harbour 42")));
        save(*f, QStringLiteral("recovery-key-") + suffix);
        f->screen<RecoveryKeyDisplayScreen>()->reveal();
        // Without the earlier message, so that the copy button shows.
        if (SnackBarHost *snack = SnackBarHost::of(f->screen<RecoveryKeyDisplayScreen>()))
            snack->hideCurrent();
        save(*f, QStringLiteral("recovery-key-revealed-") + suffix);
        // Copied: the snack bar leaves the confirmation button free.
        f->screen<RecoveryKeyDisplayScreen>()->copyKey();
        save(*f, QStringLiteral("recovery-key-copied-") + suffix);
    }
    {
        auto f = make(theme, language, false);
        AuthScreen *auth = f->screen<AuthScreen>();
        // With a tick of 3'600'000 ms (one hour), the cooldown countdown does not advance during
        // the waits before the grab.
        auth->model().setCooldownTickMs(3'600'000);
        // Five wrong submits are made here; renderLanguage makes three.
        for (int i = 0; i < 5; ++i)
            TaskRunner::run(auth->model().submit(QStringLiteral("wrong guess"), {}));
        save(*f, QStringLiteral("unlock-cooldown-") + suffix);
        TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
        save(*f, QStringLiteral("tab-shell-") + suffix);
        renderSettings(*f, suffix);
    }
}

// Pushes an editor onto the open vault and fills its inputs by key.
AddItemScreen *openEditor(ShellFixture &f, AddItemArgs args, const QList<std::pair<QString, QString>> &values)
{
    // The editor is pushed onto the root navigator before start is called.
    auto *editor = new AddItemScreen(*f.providers, std::move(args));
    f.root->rootNavigator()->push(editor);
    editor->start();
    settle(50);
    for (const auto &[key, value] : values) {
        // Keys with no matching input are skipped, so one list of values can serve categories
        // whose fields differ.
        if (QLineEdit *edit = editor->input(key))
            QTest::keyClicks(edit, value);
    }
    return editor;
}

// A template item with a one-time code and a passkey, the two in view together.
void renderTemplateEditor(ShellFixture &f, const QString &name)
{
    PasswordTemplate shop;
    shop.id = QStringLiteral("examplehub");
    shop.categoryId = QStringLiteral("development");
    shop.name = QStringLiteral("ExampleHub");
    shop.icon = QStringLiteral("github.svg");
    shop.color = QStringLiteral("#24292E");
    shop.urls = {QStringLiteral("https://examplehub.test")};
    // There are three fields, and the seed field gives the editor its one-time code. The values
    // typed below are matched to fields by these ids.
    shop.fields = {{QStringLiteral("field_username"), QStringLiteral("text")},
                   {QStringLiteral("field_password"), QStringLiteral("password"), true},
                   {QStringLiteral("field_totp_seed"), QStringLiteral("password"), true}};
    AddItemArgs fromTemplate;
    fromTemplate.templ = shop;
    AddItemScreen *templ = openEditor(
        f, fromTemplate,
        {{"field_username", "ann"}, {"field_password", "Pa55 word!"}, {"field_totp_seed", "JBFHX9CSUMMI2IFV"}});
    // A passkey for the template's own site and user name is attached to the model, so a passkey
    // card appears in the editor.
    templ->model()->setPasskey(PasskeyService::createPasskey(QStringLiteral("examplehub.test"),
                                                             QStringLiteral("ExampleHub"), QStringLiteral("ann")));
    settle(50);
    // The one-time code and the passkey card in view together, clear of the floating save button.
    if (auto *scroll = templ->findChild<QScrollArea *>()) {
        if (auto *card = templ->findChild<PasskeyCardWidget *>())
            scroll->ensureWidgetVisible(card, 0, 110);
    }
    save(f, name);
    // Popping the editor returns the navigator to the vault, ready for the next render.
    f.root->rootNavigator()->pop();
}

void renderEditor(const QString &suffix, const QString &theme)
{
    auto f = make(theme, QStringLiteral("en"), false);
    // This is set before the unlock that shows the tab shell, so tab 1 below can be built from it.
    f->providers->generatorTab = [](AppProviders &providers, QWidget *parent) -> QWidget * {
        return new GeneratorTab(providers, parent);
    };
    TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
    settle(100);
    f->screen<MainScreen>()->selectTab(1);
    save(*f, QStringLiteral("generator-tab-") + suffix);
    f->screen<MainScreen>()->selectTab(0);

    AddItemScreen *login = openEditor(
        *f, AddItemArgs{}, {{"__title", "Shop"}, {"username", "ann@example.org"}, {"password", "Pa55 word!"}});
    save(*f, QStringLiteral("editor-login-") + suffix);
    // The button is found by object name, so its name must stay GenerateButton; findChild returns
    // null otherwise.
    login->findChild<QPushButton *>(QStringLiteral("GenerateButton"))->click();
    save(*f, QStringLiteral("editor-generator-sheet-") + suffix);
    // The longest password, whole on its lines.
    // The editor's sheet, opened after the generator tab's own one.
    if (const auto sheets = f->root->findChildren<PasswordGeneratorSheet *>(); !sheets.isEmpty())
        sheets.last()->setLength(64);
    save(*f, QStringLiteral("editor-generator-sheet-64-") + suffix);
    // Each sheet is dismissed before the next one opens, so every grab shows a single sheet.
    f->root->overlay()->dismissAllModals();
    f->root->findChild<QPushButton *>(QStringLiteral("CategorySelector"))->click();
    save(*f, QStringLiteral("category-picker-") + suffix);
    f->root->overlay()->dismissAllModals();
    f->root->rootNavigator()->pop();

    AddItemArgs card;
    card.categoryType = QStringLiteral("creditCard");
    openEditor(*f, card,
               {{"__title", "Visa"},
                {"cardHolder", "Ann Example"},
                {"cardNumber", "4111 1111 1111 1111"},
                {"expiryDate", "12/30"},
                {"cvv", "123"}});
    save(*f, QStringLiteral("editor-card-") + suffix);
    f->root->rootNavigator()->pop();

    AddItemArgs identity;
    identity.categoryType = QStringLiteral("identity");
    openEditor(*f, identity,
               {{"__title", "ID card"},
                {"fullName", "Juergen Example"},
                {"identityNumber", "X1234567"},
                {"dateOfBirth", "1990-04-01"}});
    save(*f, QStringLiteral("editor-identity-") + suffix);
    f->root->rootNavigator()->pop();

    AddItemArgs note;
    note.categoryType = QStringLiteral("secureNote");
    openEditor(*f, note, {{"__title", "Door codes"}});
    save(*f, QStringLiteral("editor-note-") + suffix);
    f->root->rootNavigator()->pop();

    renderTemplateEditor(*f, QStringLiteral("editor-template-totp-passkey-") + suffix);
}

// The screens of the way in, in one language at the smallest window size.
void renderLanguage(const QString &language, const QString &theme)
{
    const QSize smallest(420, 560);
    // The suffix is the language plus dark or light, taken from how the theme name ends. For
    // example, "ar" with "ThemeMode.dark" gives "ar-dark".
    const QString suffix = language + QLatin1Char('-') + (theme.endsWith(QLatin1String("dark")) ? "dark" : "light");
    {
        auto f = make(theme, language, true, smallest);
        save(*f, QStringLiteral("onboarding-") + suffix);
        f->screen<OnboardingScreen>()->goToPage(OnboardingScreen::kPageCount - 1);
        save(*f, QStringLiteral("onboarding-last-") + suffix);
        f->providers->auth().showSetup();
        settle(50);
        AuthScreen *auth = f->screen<AuthScreen>();
        QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("sunny harbour"));
        // The confirmation is only a prefix of the password, so the two fields differ in this
        // grab, unlike in renderTheme.
        QTest::keyClicks(auth->confirmField()->edit(), QStringLiteral("sunny"));
        save(*f, QStringLiteral("create-password-") + suffix);
        // Setup then goes ahead with a third password, since the fields typed above do not feed
        // setupMasterPassword.
        TaskRunner::run(f->providers->auth().setupMasterPassword(QStringLiteral("sunny harbour 42")));
        settle(50);
        // Pressed before the key is revealed: the snack bar tells the user to look first.
        f->screen<RecoveryKeyDisplayScreen>()->pressConfirm();
        save(*f, QStringLiteral("recovery-key-") + suffix);
        f->screen<RecoveryKeyDisplayScreen>()->reveal();
        // Without the earlier message, so that the copy button shows.
        if (SnackBarHost *snack = SnackBarHost::of(f->screen<RecoveryKeyDisplayScreen>()))
            snack->hideCurrent();
        save(*f, QStringLiteral("recovery-key-revealed-") + suffix);
        // Copied: the snack bar leaves the confirmation button free.
        f->screen<RecoveryKeyDisplayScreen>()->copyKey();
        save(*f, QStringLiteral("recovery-key-copied-") + suffix);
    }
    {
        auto f = make(theme, language, false, smallest);
        AuthScreen *auth = f->screen<AuthScreen>();
        auth->model().setCooldownTickMs(3'600'000);
        // Three wrong submits are made here, with the same hour-long tick as in renderTheme.
        for (int i = 0; i < 3; ++i)
            TaskRunner::run(auth->model().submit(QStringLiteral("wrong guess"), {}));
        save(*f, QStringLiteral("unlock-cooldown-") + suffix);
        TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
        save(*f, QStringLiteral("tab-shell-") + suffix);
    }
}

// A snack bar of each tone (plain, success, warning, failure) on the page of a theme.
void renderSnackBarTones(const QString &suffix, bool dark)
{
    // The theme is applied globally before its page background is read, so the page and the bars
    // use the chosen theme.
    AppTheme::apply(dark);
    QWidget page;
    page.setObjectName(QStringLiteral("TonesPage"));
    page.setStyleSheet(
        QStringLiteral("#TonesPage{background:%1;}").arg(AppTheme::css(AppTheme::current().pageBackground)));
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const QList<std::pair<SnackBar::Tone, QString>> bars{
        {SnackBar::Tone::plain, QStringLiteral("Recovery key copied")},
        {SnackBar::Tone::success, QStringLiteral("Backup finished: 12 items")},
        {SnackBar::Tone::warning, QStringLiteral("This backup is in an old format and could not be read")},
        {SnackBar::Tone::error, QStringLiteral("Incorrect password")},
    };
    for (const auto &[tone, message] : bars) {
        auto *bar = new SnackBar(message, &page, tone);
        // widthFor(420) sizes each bar for a 420-wide page, and the height follows from that
        // width, so a long message wraps to more lines.
        const int width = bar->widthFor(420);
        bar->setFixedSize(width, bar->heightForWidth(width));
        column->addWidget(bar, 0, Qt::AlignHCenter);
    }
    page.resize(420, 320);
    page.show();
    settle();
    const QString path = QDir(g_folder).filePath(QStringLiteral("snack-bar-tones-") + suffix + QStringLiteral(".png"));
    if (!page.grab().save(path))
        qFatal("could not write %s", qPrintable(path));
    qInfo("screenshots: %s", qPrintable(path));
}

// The whole screen, for popups that live in windows of their own (the card menu).
void saveScreen(const QString &name)
{
    settle();
    const QString path = QDir(g_folder).filePath(name + QStringLiteral(".png"));
    // Window id 0 grabs the whole screen from the top-left, 960 by 720, which is the default
    // fixture size. This way a menu open in its own window is included.
    if (!QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 960, 720).save(path))
        qFatal("could not write %s", qPrintable(path));
    qInfo("screenshots: %s", qPrintable(path));
}

// Twenty-one items of several kinds: logins with and without catalogue logos, template items, a
// card, a note, an identity, a passkey; a few weak, reused or breached passwords.
void fillVault(MemoryVaultItemSource &source)
{
    // Items 1 and 7 share the password "sunflower". Items 3, 10 and 17 use the three passwords
    // that rangeReply reports as breached.
    source.add("1", "Facebook", "Personal", "template_facebook", "ann@example.org", "sunflower");
    source.add("2", "Amazon", "Personal", "template_amazon", "ann@example.org", "Rb7!kq2#Lm9@xZ4p");
    source.add("3", "Bank of Example", "Finance", "credential", "ann.example", "password123");
    source.add("4", "Office mail", "Work", "credential", "ann@work.example", "Summer2024");
    source.add("5", "Visa", "Finance", "creditCard");
    source.add("6", "Passport", "Personal", "identity");
    source.add("7", "Discord", "Personal", "template_discord", "ann#4242", "sunflower");
    source.add("8", "Wi-Fi at home", "General", "wifi", {}, "correct horse battery");
    source.add("9", "Reddit", "Personal", "credential", "ann_example", "Tq8$wE3!rY6^uI1&", true);
    source.add("10", "Payroll portal", "Work", "credential", "aexample", "hunter2");
    source.add("11", "Shopping notes", "General", "secureNote");
    source.add("12", "LinkedIn", "Work", "template_linkedin", "ann@example.org", "Vx3#pL8!mN2@qR5w", true);
    source.add("13", "eBay", "Personal", "template_ebay", "annex", "Kj4%hG7&fD1*sA9(");
    source.add("14", "Git server", "Work", "credential", "ann", "Zz9!Yy8@Xx7#Ww6$");
    source.add("15", "Savings", "Finance", "bankAccount");
    source.add("16", "Telegram", "Personal", "template_telegram", "+44 7700 900123", "Mn5^Bv4&Cx3*Zl2(");
    source.add("17", "Router admin", "General", "credential", "admin", "admin");
    source.add("18", "WhatsApp", "Personal", "template_whatsapp", "+44 7700 900123", "Pq1!Wo2@Ie3#Ru4$");
    source.add("19", "Insurance", "Finance", "credential", "ann.example", "Lk8(Jh7)Gf6_Ds5+");
    source.add("20", "Instagram", "Personal", "template_instagram", "ann.example", "Ui9*Oy8&Tr7^Ew6%");
    source.add("21", "GitHub", "Work", "template_github", "ann-example", "Hb6&Nm5*Qw4(Er3)");
}

// A range service on loopback that knows two of the passwords above as breached.
LoopbackHttpServer::Response rangeReply(const LoopbackHttpServer::Request &request)
{
    QByteArray body;
    // For each listed password, the upper-case hex SHA-1 is checked against the request path. When
    // the path ends in the digest's first five characters, a line with the other 35 characters is
    // added.
    for (const char *breached : {"password123", "hunter2", "admin"}) {
        const QByteArray digest = QCryptographicHash::hash(breached, QCryptographicHash::Sha1).toHex().toUpper();
        if (request.path.endsWith(digest.left(5)))
            body += digest.mid(5) + ":" + QByteArray::number(qsizetype(strlen(breached)) * 100'003) + "\r\n";
    }
    // A fixed line with count 0 ends every reply, so even a prefix that matches nothing gets a
    // non-empty body.
    body += "0000000000000000000000000000000000A:0\r\n";
    LoopbackHttpServer::Response reply;
    reply.body = body;
    return reply;
}

void renderVault(const QString &suffix, const QString &theme, const QString &language)
{
    // The server lives for the whole function, so its base URL stays valid until the scan below
    // has finished.
    LoopbackHttpServer range(&rangeReply);
    ShellFixture f;
    f.settings.theme = theme;
    f.settings.language = language;
    f.breachRangeUrl = QUrl(range.baseUrl());
    // A fixed clock value makes any time shown on screen the same on every run.
    f.clock.set(1'765'000'000'000);
    // The source is handed to VaultScreen inside a unique_ptr when the tab is built. This raw
    // pointer is still used afterwards to change its flags and contents.
    auto *source = new MemoryVaultItemSource;
    f.start(false, QSize(960, 720), false);
    f.providers->vaultTab = [source](AppProviders &p, QWidget *parent) -> QWidget * {
        return new VaultScreen(p, std::unique_ptr<VaultItemSource>(source), parent);
    };
    (void)QTest::qWaitFor([&f] { return f.providers->auth().state() != AuthState::initial; });
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    settle(200);
    auto *vault = f.root->findChild<VaultScreen *>();
    if (!vault)
        qFatal("the vault tab is not shown");
    save(f, QStringLiteral("vault-empty-") + suffix);

    // The pages of a vault file gone and of one damaged.
    source->storeMissing = true;
    // A flag change shows only after vaultRefresh is incremented. Each step increments it before
    // grabbing.
    f.providers->vaultRefresh().increment();
    save(f, QStringLiteral("vault-file-missing-") + suffix);
    source->storeDamaged = true;
    f.providers->vaultRefresh().increment();
    save(f, QStringLiteral("vault-file-damaged-") + suffix);
    // Both flags are cleared before filling, so the list grab shows items rather than an error
    // page.
    source->storeMissing = source->storeDamaged = false;

    fillVault(*source);
    f.providers->vaultRefresh().increment();
    save(f, QStringLiteral("vault-list-") + suffix);

    // The window must be active for Ctrl+F and the typed keys to reach the vault screen.
    f.root->activateWindow();
    (void)QTest::qWaitForWindowActive(f.root.get());
    vault->setFocus();
    QTest::keyClick(vault, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(vault->searchField(), QStringLiteral("an"));
    save(f, QStringLiteral("vault-search-") + suffix);
    // "zzz" is added to the "an" already typed, giving "anzzz", which matches none of the items.
    QTest::keyClicks(vault->searchField(), QStringLiteral("zzz"));
    save(f, QStringLiteral("vault-search-none-") + suffix);
    QTest::keyClick(vault->searchField(), Qt::Key_Escape);

    vault->openFilterSheet();
    save(f, QStringLiteral("vault-filter-sheet-") + suffix);
    f.root->overlay()->dismissAllModals();

    TemplatePickerSheet::show(vault, f.providers->templates(), [](std::optional<TemplatePickerResult>) {});
    save(f, QStringLiteral("template-picker-") + suffix);
    f.root->overlay()->dismissAllModals();

    vault->openHealthReport();
    settle(200);
    auto *health = f.root->findChild<VaultHealthSheet *>();
    if (!health)
        qFatal("the health report is not shown");
    save(f, QStringLiteral("vault-health-") + suffix);
    health->scanButton()->click();
    (void)QTest::qWaitFor([health] { return health->scan().hasScanned() && !health->scan().isScanning(); }, 10'000);
    save(f, QStringLiteral("vault-health-scanned-") + suffix);
    f.root->overlay()->dismissAllModals();

    // The menu opens at the centre of the list's row 1, and saveScreen grabs the screen because a
    // QMenu is a window of its own.
    const QRect first = vault->listView()->visualRect(vault->listView()->model()->index(1, 0));
    vault->openMenu(1, first.center());
    saveScreen(QStringLiteral("vault-item-menu-") + suffix);
    // The menus are closed directly, so no popup is left over the delete dialog.
    for (QMenu *menu : vault->findChildren<QMenu *>())
        menu->close();
    settle(50);
    // entries[1] is the second entry that was added to the source.
    vault->actions().run(QStringLiteral("delete"), source->entries[1].item);
    save(f, QStringLiteral("vault-delete-dialog-") + suffix);
    f.root->overlay()->dismissAllModals();
}

// The main screens in one language: the vault list wide and narrow (scrolled to its end, where
// the add button must leave the last card free), the health report, the item editor, the
// settings tab with its auto-lock dialog, and the screen of a keychain that stayed locked.
void renderScreensIn(const QString &language, const QString &theme)
{
    const QString suffix = QStringLiteral("in-") + language;
    LoopbackHttpServer range(&rangeReply);
    for (const QSize size : {QSize(960, 720), QSize(420, 640)}) {
        // Widths under 600 count as narrow. Those file names get "-narrow", and the pass stops
        // after the list grabs.
        const bool narrow = size.width() < 600;
        const QString sized = suffix + (narrow ? QStringLiteral("-narrow") : QString());
        ShellFixture f;
        f.settings.theme = theme;
        f.settings.language = language;
        f.breachRangeUrl = QUrl(range.baseUrl());
        f.clock.set(1'765'000'000'000);
        auto *source = new MemoryVaultItemSource;
        fillVault(*source);
        f.start(false, size, false);
        f.providers->vaultTab = [source](AppProviders &p, QWidget *parent) -> QWidget * {
            return new VaultScreen(p, std::unique_ptr<VaultItemSource>(source), parent);
        };
        f.providers->settingsTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
            return new SettingsScreen(p, {&noKey, &noKey, &noFlag}, {}, parent);
        };
        (void)QTest::qWaitFor([&f] { return f.providers->auth().state() != AuthState::initial; });
        TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
        settle(200);
        auto *vault = f.root->findChild<VaultScreen *>();
        if (!vault)
            qFatal("the vault tab is not shown");
        save(f, QStringLiteral("vault-list-") + sized);
        if (!narrow) {
            // At 700 wide the list's scroll bar runs beside the add button.
            f.root->resize(700, size.height());
            save(f, QStringLiteral("vault-list-700-") + suffix);
            // The window goes back to its size for this pass, and settles, before the health
            // report is grabbed.
            f.root->resize(size);
            settle(100);
        }
        if (narrow) {
            vault->listView()->scrollToBottom();
            save(f, QStringLiteral("vault-list-end-") + sized);
            // continue skips the health, editor and settings grabs in the narrow pass.
            continue;
        }
        vault->openHealthReport();
        settle(200);
        save(f, QStringLiteral("vault-health-") + sized);
        if (auto *health = f.root->findChild<VaultHealthSheet *>()) {
            health->scanButton()->click();
            (void)QTest::qWaitFor([health] { return health->scan().hasScanned() && !health->scan().isScanning(); },
                                  10'000);
            save(f, QStringLiteral("vault-health-scanned-") + sized);
        }
        f.root->overlay()->dismissAllModals();

        AddItemScreen *login = openEditor(
            f, AddItemArgs{}, {{"__title", "Shop"}, {"username", "ann@example.org"}, {"password", "Pa55 word!"}});
        save(f, QStringLiteral("editor-login-") + sized);
        // A field focused at the bottom of the view, where the floating save button is.
        if (QLineEdit *url = login->input(QStringLiteral("url"))) {
            f.root->activateWindow();
            (void)QTest::qWaitForWindowActive(f.root.get());
            QTest::keyClicks(url, QStringLiteral("https://shop.example"));
            auto *scroll = login->findChild<QScrollArea *>();
            // The tag choice is focused after scrolling to the top, then scrolled into view, so
            // the grab shows a focused field at the bottom.
            auto *tag = login->findChild<QComboBox *>(QStringLiteral("TagChoice"));
            if (scroll && tag) {
                scroll->verticalScrollBar()->setValue(0);
                tag->setFocus(Qt::TabFocusReason);
                scroll->ensureWidgetVisible(tag, 0, 0);
            }
            save(f, QStringLiteral("editor-focused-field-") + sized);
        }
        f.root->rootNavigator()->pop();
        settle(100);

        renderTemplateEditor(f, QStringLiteral("editor-template-totp-passkey-") + sized);
        settle(100);
        TemplatePickerSheet::show(vault, f.providers->templates(), [](std::optional<TemplatePickerResult>) {});
        save(f, QStringLiteral("template-picker-") + sized);
        f.root->overlay()->dismissAllModals();

        AddItemArgs identity;
        identity.categoryType = QStringLiteral("identity");
        openEditor(f, identity,
                   {{"__title", "ID card"},
                    {"fullName", "Juergen Example"},
                    {"identityNumber", "X1234567"},
                    {"dateOfBirth", "1990-04-01"}});
        save(f, QStringLiteral("editor-identity-") + sized);
        f.root->rootNavigator()->pop();
        settle(100);

        auto *main = f.root->findChild<MainScreen *>();
        main->selectTab(2);
        save(f, QStringLiteral("settings-") + sized);
        auto *settings = f.root->findChild<SettingsScreen *>();
        // The theme drop-down open, its list in the theme's colours.
        if (const auto combos = settings->findChildren<QComboBox *>(); combos.size() > 1) {
            combos[1]->showPopup();
            saveScreen(QStringLiteral("settings-theme-list-") + sized);
            combos[1]->hidePopup();
            settle(100);
        }
        const auto l = lookupAppLocalizations(language);
        // The row is found by its localised title, so the language's own string is looked up.
        if (SettingsRow *row = settings->row(l->autoLockTitle()))
            emit row->activated();
        save(f, QStringLiteral("auto-lock-dialog-") + sized);
        f.root->overlay()->dismissAllModals();
    }
    // The first check found the keychain locked, and its prompt was cancelled.
    {
        ShellFixture f;
        f.settings.theme = theme;
        f.settings.language = language;
        f.vault.firstLaunch = false;
        // The fake vault's next call fails with SecureStoreLockedError, so the first check after
        // start fails. The wait below ends on initialCheckFailed.
        f.vault.failNext = std::make_exception_ptr(SecureStoreLockedError());
        f.start(false, QSize(420, 640), false);
        (void)QTest::qWaitFor([&f] { return f.providers->auth().initialCheckFailed(); });
        save(f, QStringLiteral("keychain-locked-") + suffix);
    }
}

// A restore that takes a while and then finds nothing in the store.
QCoro::Task<int> slowRestoreWithoutBackup()
{
    // The sleep lasts 1500 ms, so the restoring grab, taken right after choosing a store, catches
    // the restore still running.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
    throw std::runtime_error("Exception: No backup found");
}

// The forgot-password page's steps: empty, a mismatch, the store sheet, a running restore and
// its failure.
void renderForgotPassword(const QString &suffix, const QString &theme, const QString &language,
                          QSize size = QSize(960, 720))
{
    auto f = make(theme, language, false, size);
    ShellFixture &shell = *f;
    // The restore always goes to slowRestoreWithoutBackup. The next function returns true for any
    // provider, and the last returns false.
    auto model = std::make_shared<ForgotPasswordModel>(
        ForgotPasswordModel::Dependencies{shell.providers->auth(), shell.vault,
                                          [](CloudProvider, QString, QString) { return slowRestoreWithoutBackup(); },
                                          [](CloudProvider) { return true; }, [] { return false; }});
    auto *page = new ForgotPasswordScreen(*shell.providers, model);
    shell.root->rootNavigator()->push(page);
    save(shell, QStringLiteral("forgot-password-") + suffix);

    QTest::keyClicks(page->recoveryKeyField()->edit(), QStringLiteral("ABCD-EFGH-JKLM-NPQR"));
    QTest::keyClicks(page->newPasswordField()->edit(), QStringLiteral("new harbour 42"));
    QTest::keyClicks(page->confirmField()->edit(), QStringLiteral("new harbour"));
    // The confirmation still lacks " 42" when reset is pressed. Typing it afterwards makes the two
    // fields equal before the store is chosen.
    page->resetButton()->click();
    save(shell, QStringLiteral("forgot-password-mismatch-") + suffix);

    QTest::keyClicks(page->confirmField()->edit(), QStringLiteral(" 42"));
    page->cloudButton()->click();
    save(shell, QStringLiteral("forgot-password-stores-") + suffix);
    page->chooseStore(CloudProvider::googleDrive);
    save(shell, QStringLiteral("forgot-password-restoring-") + suffix);
    (void)QTest::qWaitFor([&model] { return !model->isLoading(); }, 10'000);
    save(shell, QStringLiteral("forgot-password-restore-failed-") + suffix);
    shell.root->rootNavigator()->pop();
    settle(100);
}

// The screens as the keyboard leaves them, in a short window: the editor after Add New Field
// and with Tab on its tag, the identity dates with Tab on the issue date, and the health report
// with the focus on Cancel while a slow scan runs and back on the scan button after it.
void renderKeyboard(const QString &suffix, const QString &theme)
{
    // The replies are the same as rangeReply's, with trickleMs set to 25. The scan is grabbed 150
    // ms after it starts, and its end is waited for up to 20'000 ms.
    LoopbackHttpServer range([](const LoopbackHttpServer::Request &request) {
        LoopbackHttpServer::Response reply = rangeReply(request);
        reply.trickleMs = 25;
        return reply;
    });
    ShellFixture f;
    f.settings.theme = theme;
    f.settings.language = QStringLiteral("en");
    f.breachRangeUrl = QUrl(range.baseUrl());
    f.clock.set(1'765'000'000'000);
    auto *source = new MemoryVaultItemSource;
    fillVault(*source);
    f.start(false, QSize(720, 480), false);
    f.providers->vaultTab = [source](AppProviders &p, QWidget *parent) -> QWidget * {
        return new VaultScreen(p, std::unique_ptr<VaultItemSource>(source), parent);
    };
    (void)QTest::qWaitFor([&f] { return f.providers->auth().state() != AuthState::initial; });
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    settle(200);
    f.root->activateWindow();
    (void)QTest::qWaitForWindowActive(f.root.get());
    // tabUntil presses Tab on the focused widget until the predicate holds, at most 40 times. It
    // stops when nothing has focus, so an unreachable target ends the loop.
    const auto tabUntil = [](const std::function<bool(QWidget *)> &reached) {
        for (int i = 0; i < 40 && QApplication::focusWidget() && !reached(QApplication::focusWidget()); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    };

    AddItemScreen *login = openEditor(f, AddItemArgs{}, {{"__title", "Shop"}, {"username", "ann@example.org"}});
    // Focus starts at the title, so the Tab presses walk forward through the form from its top.
    login->input(QStringLiteral("__title"))->setFocus(Qt::TabFocusReason);
    tabUntil([](QWidget *w) { return w->objectName() == QLatin1String("TagChoice"); });
    save(f, QStringLiteral("keyboard-editor-tag-") + suffix);
    tabUntil([](QWidget *w) { return w->objectName() == QLatin1String("OutlinedButton"); });
    // Space activates the focused OutlinedButton. The text is then typed into whatever has focus
    // after the wait.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle(100);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Recovery codes"));
    save(f, QStringLiteral("keyboard-editor-new-field-") + suffix);
    f.root->rootNavigator()->pop();

    AddItemArgs identity;
    identity.categoryType = QStringLiteral("identity");
    AddItemScreen *id = openEditor(f, identity, {{"__title", "ID card"}, {"dateOfBirth", "1990-04-01"}});
    id->input(QStringLiteral("dateOfBirth"))->setFocus(Qt::TabFocusReason);
    // One Tab from the date of birth moves to the next input, and the date is typed there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2020-05-06"));
    save(f, QStringLiteral("keyboard-editor-identity-issue-") + suffix);
    f.root->rootNavigator()->pop();

    auto *vault = f.root->findChild<VaultScreen *>();
    if (!vault)
        qFatal("the vault tab is not shown");
    vault->openHealthReport();
    settle(200);
    auto *health = f.root->findChild<VaultHealthSheet *>();
    if (!health)
        qFatal("the health report is not shown");
    health->scanButton()->setFocus(Qt::TabFocusReason);
    // Space on the focused scan button starts the scan from the keyboard, as the grabs below show
    // it.
    QTest::keyClick(health->scanButton(), Qt::Key_Space);
    settle(150);
    save(f, QStringLiteral("keyboard-health-scanning-") + suffix);
    (void)QTest::qWaitFor([health] { return health->scan().hasScanned() && !health->scan().isScanning(); }, 20'000);
    save(f, QStringLiteral("keyboard-health-scanned-") + suffix);
    f.root->overlay()->dismissAllModals();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The folder defaults to "screenshots" under the working directory, and mkpath creates it
    // along with any parents.
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_folder);
    // "settings" as the second argument renders only the settings screens.
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("settings")) {
        const QList<std::pair<QString, QString>> runs{{QStringLiteral("light"), QStringLiteral("en")},
                                                      {QStringLiteral("dark"), QStringLiteral("en")},
                                                      {QStringLiteral("arabic"), QStringLiteral("ar")}};
        for (const auto &[suffix, language] : runs) {
            // Only "light" gets the light theme; "dark" and "arabic" both use the dark theme.
            auto f = make(suffix == QLatin1String("light") ? QStringLiteral("ThemeMode.light")
                                                           : QStringLiteral("ThemeMode.dark"),
                          language, false);
            // The unlock comes first, since renderSettings expects the tab shell to be present.
            TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
            renderSettings(*f, suffix);
        }
        return 0;
    }
    // "screens" renders only the main screens in en, ar, ur and ja.
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("screens")) {
        renderScreensIn(QStringLiteral("en"), QStringLiteral("ThemeMode.light"));
        renderScreensIn(QStringLiteral("ar"), QStringLiteral("ThemeMode.dark"));
        renderScreensIn(QStringLiteral("ur"), QStringLiteral("ThemeMode.light"));
        renderScreensIn(QStringLiteral("ja"), QStringLiteral("ThemeMode.dark"));
        return 0;
    }
    // "keyboard" renders only the screens as the keyboard leaves them.
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("keyboard")) {
        renderKeyboard(QStringLiteral("light"), QStringLiteral("ThemeMode.light"));
        renderKeyboard(QStringLiteral("dark"), QStringLiteral("ThemeMode.dark"));
        return 0;
    }
    // "languages" renders only the shell's screens in de, ar, ur and ja at the smallest size.
    const bool languagesOnly = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("languages");
    if (languagesOnly) {
        renderLanguage(QStringLiteral("de"), QStringLiteral("ThemeMode.light"));
        renderLanguage(QStringLiteral("ar"), QStringLiteral("ThemeMode.dark"));
        renderLanguage(QStringLiteral("ur"), QStringLiteral("ThemeMode.light"));
        renderLanguage(QStringLiteral("ja"), QStringLiteral("ThemeMode.dark"));
        return 0;
    }
    // With no second argument, or an unknown one, every render runs in this order.
    renderTheme(QStringLiteral("light"), QStringLiteral("ThemeMode.light"), QStringLiteral("en"));
    renderTheme(QStringLiteral("dark"), QStringLiteral("ThemeMode.dark"), QStringLiteral("en"));
    renderForgotPassword(QStringLiteral("light"), QStringLiteral("ThemeMode.light"), QStringLiteral("en"));
    renderForgotPassword(QStringLiteral("dark"), QStringLiteral("ThemeMode.dark"), QStringLiteral("en"));
    renderForgotPassword(QStringLiteral("ar-small"), QStringLiteral("ThemeMode.light"), QStringLiteral("ar"),
                         QSize(420, 560));
    renderEditor(QStringLiteral("light"), QStringLiteral("ThemeMode.light"));
    renderEditor(QStringLiteral("dark"), QStringLiteral("ThemeMode.dark"));
    renderVault(QStringLiteral("light"), QStringLiteral("ThemeMode.light"), QStringLiteral("en"));
    renderVault(QStringLiteral("dark"), QStringLiteral("ThemeMode.dark"), QStringLiteral("en"));
    renderVault(QStringLiteral("ar-dark"), QStringLiteral("ThemeMode.dark"), QStringLiteral("ar"));
    renderKeyboard(QStringLiteral("light"), QStringLiteral("ThemeMode.light"));
    renderSnackBarTones(QStringLiteral("light"), false);
    renderSnackBarTones(QStringLiteral("dark"), true);
    renderLanguage(QStringLiteral("de"), QStringLiteral("ThemeMode.light"));
    renderLanguage(QStringLiteral("ar"), QStringLiteral("ThemeMode.dark"));
    renderLanguage(QStringLiteral("ur"), QStringLiteral("ThemeMode.light"));
    renderLanguage(QStringLiteral("ja"), QStringLiteral("ThemeMode.dark"));
    renderScreensIn(QStringLiteral("en"), QStringLiteral("ThemeMode.light"));
    renderScreensIn(QStringLiteral("ar"), QStringLiteral("ThemeMode.dark"));
    renderScreensIn(QStringLiteral("ur"), QStringLiteral("ThemeMode.light"));
    renderScreensIn(QStringLiteral("ja"), QStringLiteral("ThemeMode.dark"));
    {
        // This is the same Arabic settings run as the "settings" mode's third one.
        auto f = make(QStringLiteral("ThemeMode.dark"), QStringLiteral("ar"), false);
        TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
        renderSettings(*f, QStringLiteral("arabic"));
    }
    return 0;
}
