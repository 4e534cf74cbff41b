#include "l10n/AppLocalizations.h"
#include "l10n/AppLocalizationsAr.h"
#include "l10n/AppLocalizationsBn.h"
#include "l10n/AppLocalizationsDe.h"
#include "l10n/AppLocalizationsDelegate.h"
#include "l10n/AppLocalizationsEn.h"
#include "l10n/AppLocalizationsEs.h"
#include "l10n/AppLocalizationsFr.h"
#include "l10n/AppLocalizationsHi.h"
#include "l10n/AppLocalizationsJa.h"
#include "l10n/AppLocalizationsPt.h"
#include "l10n/AppLocalizationsRu.h"
#include "l10n/AppLocalizationsTr.h"
#include "l10n/AppLocalizationsUr.h"
#include "l10n/AppLocalizationsZh.h"
#include "l10n/LanguageMenu.h"
#include "l10n/LocalizationScope.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <stdexcept>
#include <typeindex>

namespace {

struct MessageAccessor {
    const char *key;
    QString (*plain)(const AppLocalizations &);
    QString (*withArgument)(const AppLocalizations &, const QString &, qint64);
    const char *argumentName;
    const char *argumentKind;
};

// Every member of AppLocalizations, in catalogue order, written by l10n-gen from en.json.
const MessageAccessor accessors[] = {
#include "l10n/MessageAccessors.inc"
};

const QStringList languageCodes = {
    QStringLiteral("ar"), QStringLiteral("bn"), QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
    QStringLiteral("fr"), QStringLiteral("hi"), QStringLiteral("ja"), QStringLiteral("pt"), QStringLiteral("ru"),
    QStringLiteral("tr"), QStringLiteral("ur"), QStringLiteral("zh")};

std::type_index languageClass(const QString &code)
{
    static const QHash<QString, std::type_index> classes = {
        {QStringLiteral("ar"), typeid(AppLocalizationsAr)}, {QStringLiteral("bn"), typeid(AppLocalizationsBn)},
        {QStringLiteral("de"), typeid(AppLocalizationsDe)}, {QStringLiteral("en"), typeid(AppLocalizationsEn)},
        {QStringLiteral("es"), typeid(AppLocalizationsEs)}, {QStringLiteral("fr"), typeid(AppLocalizationsFr)},
        {QStringLiteral("hi"), typeid(AppLocalizationsHi)}, {QStringLiteral("ja"), typeid(AppLocalizationsJa)},
        {QStringLiteral("pt"), typeid(AppLocalizationsPt)}, {QStringLiteral("ru"), typeid(AppLocalizationsRu)},
        {QStringLiteral("tr"), typeid(AppLocalizationsTr)}, {QStringLiteral("ur"), typeid(AppLocalizationsUr)},
        {QStringLiteral("zh"), typeid(AppLocalizationsZh)},
    };
    return classes.value(code, typeid(void));
}

// The catalogue sources as the translators wrote them, key -> text, in file order.
const QList<std::pair<QString, QString>> &sourceTexts(const QString &code)
{
    static QHash<QString, QList<std::pair<QString, QString>>> cache;
    auto it = cache.find(code);
    if (it == cache.end()) {
        std::ifstream in(std::string(DRENNVALE_L10N_SOURCE_DIR) + "/messages/" + code.toStdString() + ".json");
        const auto root = nlohmann::ordered_json::parse(in);
        QList<std::pair<QString, QString>> texts;
        for (const auto &[key, value] : root.items()) {
            texts.append({QString::fromStdString(key), QString::fromUtf8(value.get<std::string>())});
        }
        it = cache.insert(code, texts);
    }
    return *it;
}

QString sourceText(const QString &code, const QString &key)
{
    for (const auto &[k, text] : sourceTexts(code)) {
        if (k == key) {
            return text;
        }
    }
    return {};
}

// A language whose file still repeats English word for word has not been translated yet.
bool isUntranslated(const QString &code)
{
    return code != QLatin1String("en") && sourceTexts(code) == sourceTexts(QStringLiteral("en"));
}

const MessageAccessor &accessor(const QString &key)
{
    for (const auto &entry : accessors) {
        if (key == QLatin1String(entry.key)) {
            return entry;
        }
    }
    throw std::invalid_argument("no message " + key.toStdString());
}

QString read(const QString &code, const QString &key, const QString &text = {}, qint64 number = 0)
{
    const auto catalogue = lookupAppLocalizations(QLocale(code));
    const auto &entry = accessor(key);
    return entry.plain != nullptr ? entry.plain(*catalogue) : entry.withArgument(*catalogue, text, number);
}

} // namespace

class CatalogueTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void catalogueHasTheFullKeySet();
    void everyLanguageHasEnglishKeysAndPlaceholders_data();
    void everyLanguageHasEnglishKeysAndPlaceholders();
    void generatedMembersMatchTheirSources_data();
    void generatedMembersMatchTheirSources();
    void argumentIsInsertedPlainly_data();
    void argumentIsInsertedPlainly();

    void lookup_data();
    void lookup();
    void unsupportedLocaleErrorNamesTheLocale_data();
    void unsupportedLocaleErrorNamesTheLocale();
    void supportedLocalesAreLanguageOnlyInOrder();
    void delegateNeverReloads();

    void pairedKeysReadAlike_data();
    void pairedKeysReadAlike();
    void fixedTexts_data();
    void fixedTexts();
    void termsStayInLatinLetters_data();
    void termsStayInLatinLetters();
    void restoreMessagesDifferOutsideEnglish_data();
    void noTextPromisesAnotherPlatformsUnlock_data();
    void noTextPromisesAnotherPlatformsUnlock();
    void restoreMessagesDifferOutsideEnglish();

    void languageMenuOrderAndNames();

    void scopeWorksWithoutGuiApplication();
};

void CatalogueTest::initTestCase()
{
    // A grouping locale by default, so that locale-aware number formatting would show.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void CatalogueTest::catalogueHasTheFullKeySet()
{
    const auto &english = sourceTexts(QStringLiteral("en"));
    // 375 shared keys and this platform's own: the health report's notice of breach lookups that
    // failed, the notice of a cloud store this build has no client registration for, the
    // fingerprint note, the reader prompt, the notice that no fingerprint settings could be
    // opened, the cloud restore's question before another vault's keys replace this one's and its
    // report of a restore left half done, the failed write of the vault's file, the four texts of
    // a missing vault file and the two of a damaged one, the bridge card's two notes of a bridge
    // that is not listening, and the cloud cards' six: try again later, sign in again (as a
    // failure and on the card), and the transfer's upload, download and wait.
    QCOMPARE(english.size(), 398);
    QCOMPARE(std::size(accessors), std::size_t(398));
    int withArgument = 0;
    int labels = 0;
    for (qsizetype i = 0; i < english.size(); ++i) {
        QCOMPARE(QString::fromLatin1(accessors[i].key), english[i].first);
        withArgument += accessors[i].withArgument != nullptr ? 1 : 0;
        labels += QRegularExpression(QStringLiteral("^(field|category|group)_")).match(english[i].first).hasMatch();
    }
    QCOMPARE(withArgument, 27);
    QCOMPARE(labels, 118);
}

void CatalogueTest::everyLanguageHasEnglishKeysAndPlaceholders_data()
{
    QTest::addColumn<QString>("code");
    for (const auto &code : languageCodes) {
        QTest::newRow(qPrintable(code)) << code;
    }
}

void CatalogueTest::everyLanguageHasEnglishKeysAndPlaceholders()
{
    QFETCH(QString, code);
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    const auto placeholdersOf = [](const QString &text) {
        QStringList names;
        for (const auto &match : placeholder.globalMatch(text)) {
            names.append(match.captured(1));
        }
        names.sort();
        return names;
    };

    QHash<QString, QString> texts;
    for (const auto &[key, text] : sourceTexts(code)) {
        QVERIFY2(!texts.contains(key), qPrintable(code + u": duplicate key "_qs + key));
        texts.insert(key, text);
    }
    for (const auto &[key, english] : sourceTexts(QStringLiteral("en"))) {
        QVERIFY2(texts.contains(key), qPrintable(code + u": missing key "_qs + key));
        const QString text = texts.take(key);
        QVERIFY2(!text.isEmpty(), qPrintable(code + u": empty text for "_qs + key));
        QCOMPARE(placeholdersOf(text), placeholdersOf(english));
        // No brace outside a placeholder.
        QCOMPARE(QString(text).remove(placeholder).count(QRegularExpression(QStringLiteral("[{}]"))), 0);
    }
    QVERIFY2(texts.isEmpty(), qPrintable(code + u": keys English lacks: "_qs + texts.keys().join(u", "_qs)));
}

void CatalogueTest::generatedMembersMatchTheirSources_data()
{
    everyLanguageHasEnglishKeysAndPlaceholders_data();
}

void CatalogueTest::generatedMembersMatchTheirSources()
{
    QFETCH(QString, code);
    const auto catalogue = lookupAppLocalizations(QLocale(code));
    const AppLocalizations &object = *catalogue;
    QCOMPARE(std::type_index(typeid(object)), languageClass(code));
    // A text argument full of what a frame itself uses must come out unchanged.
    const QString textArgument = QStringLiteral("{count} \"ä\\\" ملف");
    for (const auto &entry : accessors) {
        const QString key = QString::fromLatin1(entry.key);
        const QString source = sourceText(code, key);
        if (entry.plain != nullptr) {
            QString text = entry.plain(*catalogue);
            QCOMPARE(text, source);
            // A plain message is a constant of the class: reading it allocates nothing.
            QVERIFY2(!text.data_ptr().isMutable(), entry.key);
            continue;
        }
        const bool integer = QLatin1String(entry.argumentKind) == QLatin1String("integer");
        const qint64 number = -1234567;
        const QString inserted = integer ? QStringLiteral("-1234567") : textArgument;
        QString expected = source;
        expected.replace(QStringLiteral("{%1}").arg(QLatin1String(entry.argumentName)), inserted);
        QCOMPARE(entry.withArgument(*catalogue, textArgument, number), expected);
    }
}

void CatalogueTest::argumentIsInsertedPlainly_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("english");

    QTest::newRow("backup of zero items") << "backupSuccess" << QString() << qint64(0) << "Backup successful (0 items)";
    QTest::newRow("one keeps the plural")
        << "vaultHealthSubtitle" << QString() << qint64(1) << "1 passwords analyzed locally with zero-knowledge";
    QTest::newRow("negative") << "vaultHealthBreachedBadge" << QString() << qint64(-3) << "Leaked -3x";
    QTest::newRow("no digit grouping") << "restoreSuccess" << QString() << qint64(1234567)
                                       << "Vault restored successfully (1234567 items)";
    QTest::newRow("largest") << "vaultHealthRescan" << QString() << std::numeric_limits<qint64>::max()
                             << "Rescan (9223372036854775807 Breached)";
    QTest::newRow("smallest") << "autoLockAfterMinutes" << QString() << std::numeric_limits<qint64>::min()
                              << "After -9223372036854775808 min of inactivity";
    QTest::newRow("port after the loopback address")
        << "localBridgeSubtitle" << QString() << qint64(49192)
        << "Pair the browser extension directly with your desktop vault (127.0.0.1:49192) without cloud.";
    QTest::newRow("recovered count") << "forgotPasswordRestoreSuccess" << QString() << qint64(12)
                                     << "Vault restored successfully (12 items)";
    QTest::newRow("category title") << "noItems"
                                    << "Secure Note" << qint64(0) << "No Secure Note items";
    QTest::newRow("empty error") << "restoreFailed" << QString() << qint64(0) << "Restore failed: ";
    QTest::newRow("error quoting a placeholder")
        << "restoreFailed"
        << "Exception: {error} {count}" << qint64(0) << "Restore failed: Exception: {error} {count}";
    QTest::newRow("account text form") << "connectedAs"
                                       << "ayşe@example.com" << qint64(0) << "Connected as ayşe@example.com";
    QTest::newRow("length as text") << "length"
                                    << "24" << qint64(0) << "Length: 24";
    QTest::newRow("provider at the start")
        << "cloudProviderAlreadyConnected"
        << "Google Drive" << qint64(0)
        << "Google Drive is already connected. Sign out of it first to switch cloud providers.";
    QTest::newRow("provider at the end") << "noCloudBackupFoundProvider"
                                         << "iCloud Drive" << qint64(0) << "No backup found on iCloud Drive";
    QTest::newRow("signed out") << "ui2CloudDisconnected"
                                << "OneDrive" << qint64(0) << "Signed out of OneDrive";
    QTest::newRow("date") << "passwordChangedOn"
                          << "3 Mar 2024" << qint64(0) << "Changed on 3 Mar 2024";
    QTest::newRow("updated") << "lastUpdated"
                             << "2024-03-03 10:00" << qint64(0) << "Last updated: 2024-03-03 10:00";
    QTest::newRow("created") << "createdDate"
                             << "2024-03-03 10:00" << qint64(0) << "Created: 2024-03-03 10:00";
}

void CatalogueTest::argumentIsInsertedPlainly()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QFETCH(QString, english);
    QCOMPARE(read(QStringLiteral("en"), key, text, number), english);

    // In every language the argument appears exactly once, written the same way.
    const bool integer = QLatin1String(accessor(key).argumentKind) == QLatin1String("integer");
    const QString inserted = integer ? QString::number(number) : text;
    for (const auto &code : languageCodes) {
        const QString message = read(code, key, text, number);
        if (!inserted.isEmpty()) {
            QVERIFY2(message.count(inserted) == 1, qPrintable(code + u": "_qs + message));
        }
    }
}

void CatalogueTest::lookup_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("isTag");
    QTest::addColumn<QString>("expected"); // language code, or empty when unsupported

    for (const auto &code : languageCodes) {
        QTest::newRow(qPrintable(u"locale "_qs + code)) << code << false << code;
        QTest::newRow(qPrintable(u"tag "_qs + code)) << code << true << code;
    }
    QTest::newRow("locale pt_BR") << "pt_BR" << false << "pt";
    QTest::newRow("locale pt_PT") << "pt_PT" << false << "pt";
    QTest::newRow("locale pt_AO") << "pt_AO" << false << "pt";
    QTest::newRow("locale zh_Hant_TW") << "zh_Hant_TW" << false << "zh";
    QTest::newRow("locale zh_Hant_HK") << "zh_Hant_HK" << false << "zh";
    QTest::newRow("locale zh_CN") << "zh_CN" << false << "zh";
    QTest::newRow("locale en_GB") << "en_GB" << false << "en";
    QTest::newRow("locale ar_SA") << "ar_SA" << false << "ar";
    QTest::newRow("locale ur_IN") << "ur_IN" << false << "ur";
    QTest::newRow("locale iw is Hebrew") << "iw" << false << "";
    QTest::newRow("locale he") << "he" << false << "";
    QTest::newRow("locale ko") << "ko" << false << "";
    QTest::newRow("locale C") << "C" << false << "";
    QTest::newRow("tag pt_BR") << "pt_BR" << true << "pt";
    QTest::newRow("tag pt-PT") << "pt-PT" << true << "pt";
    QTest::newRow("tag zh_Hant_TW") << "zh_Hant_TW" << true << "zh";
    QTest::newRow("tag zh-Hans-CN") << "zh-Hans-CN" << true << "zh";
    QTest::newRow("tag en_US") << "en_US" << true << "en";
    QTest::newRow("tag EN") << "EN" << true << "";
    QTest::newRow("tag En") << "En" << true << "";
    QTest::newRow("tag iw") << "iw" << true << "";
    QTest::newRow("tag in") << "in" << true << "";
    QTest::newRow("tag mo") << "mo" << true << "";
    QTest::newRow("tag empty") << "" << true << "";
    QTest::newRow("tag eng") << "eng" << true << "";
    QTest::newRow("tag fil") << "fil" << true << "";
}

void CatalogueTest::lookup()
{
    QFETCH(QString, input);
    QFETCH(bool, isTag);
    QFETCH(QString, expected);
    const AppLocalizationsDelegate &delegate = AppLocalizations::delegate;
    const bool supported = isTag ? delegate.isSupported(input) : delegate.isSupported(QLocale(input));
    QCOMPARE(supported, !expected.isEmpty());

    const auto load = [&] { return isTag ? lookupAppLocalizations(input) : lookupAppLocalizations(QLocale(input)); };
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, load());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, isTag ? delegate.load(input) : delegate.load(QLocale(input)));
        return;
    }
    const auto first = load();
    const auto second = isTag ? delegate.load(input) : delegate.load(QLocale(input));
    const AppLocalizations &firstObject = *first;
    const AppLocalizations &secondObject = *second;
    QCOMPARE(std::type_index(typeid(firstObject)), languageClass(expected));
    QCOMPARE(std::type_index(typeid(secondObject)), languageClass(expected));
    QVERIFY(first.get() != second.get());
}

void CatalogueTest::unsupportedLocaleErrorNamesTheLocale_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("isTag");
    QTest::addColumn<QString>("localeText");
    QTest::newRow("tag iw canonicalised") << "iw" << true << "he";
    QTest::newRow("tag iw_IL canonicalised") << "iw-IL" << true << "he_IL";
    QTest::newRow("tag EN") << "EN" << true << "EN";
    QTest::newRow("tag empty") << "" << true << "";
    QTest::newRow("locale iw") << "iw" << false << "he_IL";
    QTest::newRow("locale ko") << "ko" << false << "ko_KR";
}

void CatalogueTest::unsupportedLocaleErrorNamesTheLocale()
{
    QFETCH(QString, input);
    QFETCH(bool, isTag);
    QFETCH(QString, localeText);
    try {
        (void)(isTag ? lookupAppLocalizations(input) : lookupAppLocalizations(QLocale(input)));
        QFAIL("no error raised");
    } catch (const std::logic_error &error) {
        const QString message = QString::fromUtf8(error.what());
        const QString first =
            u"AppLocalizations.delegate failed to load unsupported locale \""_qs + localeText + u"\"."_qs;
        QVERIFY2(message.startsWith(first + QLatin1Char(' ')), qPrintable(message));
        // A second sentence follows.
        const QString rest = message.mid(first.size() + 1);
        QVERIFY2(rest.size() > 10 && rest.at(0).isUpper() && rest.endsWith(u'.'), qPrintable(message));
    }
}

void CatalogueTest::supportedLocalesAreLanguageOnlyInOrder()
{
    const auto locales = AppLocalizations::supportedLocales();
    QCOMPARE(locales.size(), languageCodes.size());
    for (qsizetype i = 0; i < locales.size(); ++i) {
        QCOMPARE(QLocale::languageToCode(locales[i].language()), languageCodes[i]);
        QCOMPARE(locales[i], QLocale(languageCodes[i]));
        QVERIFY(AppLocalizations::delegate.isSupported(locales[i]));
    }
}

void CatalogueTest::delegateNeverReloads()
{
    const AppLocalizationsDelegate other;
    QVERIFY(!AppLocalizations::delegate.shouldReload(other));
    QVERIFY(!AppLocalizations::delegate.shouldReload(AppLocalizations::delegate));
}

void CatalogueTest::pairedKeysReadAlike_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("twin");
    const std::pair<const char *, const char *> pairs[] = {
        {"settings", "settingsTitle"},         {"generalSection", "general"},
        {"password", "field_password"},        {"notes", "field_notes"},
        {"fullName", "field_fullName"},        {"cvv", "field_cvv"},
        {"field_network", "category_network"}, {"category_finance", "group_finance"},
    };
    for (const auto &code : languageCodes) {
        for (const auto &[key, twin] : pairs) {
            QTest::addRow("%s %s", qPrintable(code), key) << code << key << twin;
        }
    }
}

void CatalogueTest::pairedKeysReadAlike()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, twin);
    QCOMPARE(read(code, key), read(code, twin));
}

void CatalogueTest::fixedTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // for a message with an argument, its frame

    for (const auto &code : languageCodes) {
        QTest::addRow("%s cvv", qPrintable(code)) << code << "cvv"
                                                  << "CVV";
        QTest::addRow("%s field_cvv", qPrintable(code)) << code << "field_cvv"
                                                        << "CVV";
        QTest::addRow("%s passkeyBadgeLabel", qPrintable(code)) << code << "passkeyBadgeLabel"
                                                                << "Passkey";
        QTest::addRow("%s field_cashtag", qPrintable(code)) << code << "field_cashtag"
                                                            << "Cashtag";
        if (code != QLatin1String("ar") && code != QLatin1String("ur")) {
            QTest::addRow("%s field_url", qPrintable(code)) << code << "field_url"
                                                            << "URL";
            QTest::addRow("%s field_iban", qPrintable(code)) << code << "field_iban"
                                                             << "IBAN";
        }
    }

    const char *const rows[][3] = {
        {"ar", "field_url", "الرابط (URL)"},
        {"ur", "field_url", "یو آر ایل (URL)"},
        {"ar", "field_iban", "آيبان (IBAN)"},
        {"ur", "field_iban", "آئی بان (IBAN)"},
        {"tr", "field_kaskoPolicyNo", "Kasko Poliçe No"},
        {"tr", "field_tenant_id", "Tenant ID"},
        {"tr", "field_anon_key", "Anon Key"},
        // Equal in English, different here: they must stay separate keys.
        {"es", "passwordStrengthWeak", "Débil"},
        {"es", "vaultHealthWeak", "Débiles"},
        {"es", "vaultHealthReused", "Reutilizadas"},
        {"es", "vaultHealthReusedBadge", "Reutilizada"},
        {"de", "restoreSuccess", "Wiederherstellung erfolgreich ({count} Einträge)"},
        {"de", "forgotPasswordRestoreSuccess", "Tresor erfolgreich wiederhergestellt ({count} Einträge)"},
        {"fr", "finance", "Finances"},
        {"fr", "group_finance", "Finance"},
        {"fr", "category_finance", "Finance"},
        {"fr", "field_cardholder_name", "Nom du titulaire"},
        {"fr", "cardholderName", "Titulaire"},
        {"pt", "recoveryKey", "Chave de Recuperação"},
        {"pt", "field_recovery_key", "Chave de recuperação"},
        {"pt", "field_database_name", "Nome do banco de dados"},
        {"pt", "field_dbName", "Nome do Banco de Dados"},
        {"pt", "field_recovery_email", "E-mail de recuperação"},
        {"pt", "field_recoveryEmail", "E-mail de Recuperação"},
        {"pt", "field_card_number", "Número do cartão"},
        {"pt", "cardNumber", "Número do Cartão"},
        {"pt", "field_date_of_birth", "Data de nascimento"},
        {"pt", "dateOfBirth", "Data de Nascimento"},
        // The product name in the two short keys.
        {"ar", "drennvaleVersion", "إصدار Drennvale"},
        {"bn", "drennvaleVersion", "Drennvale সংস্করণ"},
        {"de", "drennvaleVersion", "Drennvale Version"},
        {"es", "drennvaleVersion", "Versión de Drennvale"},
        {"fr", "drennvaleVersion", "Version Drennvale"},
        {"hi", "drennvaleVersion", "Drennvale संस्करण"},
        {"ja", "drennvaleVersion", "Drennvale バージョン"},
        {"pt", "drennvaleVersion", "Versão do Drennvale"},
        {"ru", "drennvaleVersion", "Версия Drennvale"},
        {"tr", "drennvaleVersion", "Drennvale Sürümü"},
        {"ur", "drennvaleVersion", "Drennvale ورژن"},
        {"zh", "drennvaleVersion", "Drennvale 版本"},
        {"ar", "settingsImportPickerTitle", "نسخة Drennvale الاحتياطية"},
        {"bn", "settingsImportPickerTitle", "Drennvale ব্যাকআপ"},
        {"de", "settingsImportPickerTitle", "Drennvale-Backup"},
        {"es", "settingsImportPickerTitle", "Copia de seguridad de Drennvale"},
        {"fr", "settingsImportPickerTitle", "Sauvegarde Drennvale"},
        {"hi", "settingsImportPickerTitle", "Drennvale बैकअप"},
        {"ja", "settingsImportPickerTitle", "Drennvale バックアップ"},
        {"pt", "settingsImportPickerTitle", "Backup do Drennvale"},
        {"ru", "settingsImportPickerTitle", "Резервная копия Drennvale"},
        {"tr", "settingsImportPickerTitle", "Drennvale Yedeği"},
        {"ur", "settingsImportPickerTitle", "Drennvale بیک اپ"},
        {"zh", "settingsImportPickerTitle", "Drennvale 备份"},
        // Where the argument moves.
        {"bn", "autoLockAfterMinutes", "{minutes} মিনিট নিষ্ক্রিয় থাকার পর"},
        {"hi", "autoLockAfterMinutes", "{minutes} मिनट निष्क्रियता के बाद"},
        {"ja", "autoLockAfterMinutes", "{minutes} 分間操作がない場合"},
        {"tr", "autoLockAfterMinutes", "{minutes} dk işlem yapılmazsa"},
        {"ur", "autoLockAfterMinutes", "{minutes} منٹ غیر فعال رہنے کے بعد"},
        {"bn", "passwordChangedOn", "{date} তারিখে পরিবর্তিত"},
        {"hi", "passwordChangedOn", "{date} को बदला गया"},
        {"ja", "passwordChangedOn", "{date} に変更"},
        {"ur", "passwordChangedOn", "{date} کو تبدیل کیا گیا"},
        {"ar", "noItems", "لا توجد عناصر {category}"},
        {"es", "noItems", "No hay artículos de {category}"},
        {"fr", "noItems", "Aucun élément dans {category}"},
        {"ja", "noItems", "{category} の項目はありません"},
        {"pt", "noItems", "Sem itens de {category}"},
        {"ru", "noItems", "Нет элементов {category}"},
        {"tr", "noItems", "{category} öğesi yok"},
        {"ar", "vaultHealthSubtitle", "تم تحليل {count} كلمة مرور محلياً بتقنية انعدام المعرفة"},
        {"bn", "vaultHealthSubtitle", "জিরো-নলেজ প্রযুক্তিতে স্থানীয়ভাবে {count}টি পাসওয়ার্ড বিশ্লেষণ করা হয়েছে"},
        {"hi", "vaultHealthSubtitle", "ज़ीरो-नॉलेज सुरक्षा के साथ {count} पासवर्ड का स्थानीय विश्लेषण किया गया"},
        {"ja", "vaultHealthSubtitle", "ゼロ知識アーキテクチャで {count} 件のパスワードをローカル分析しました"},
        {"ru", "vaultHealthSubtitle", "Локально проанализировано паролей (Zero-Knowledge): {count}"},
        {"ur", "vaultHealthSubtitle", "زیرو نالج سیکیورٹی کے تحت مقامی طور پر {count} پاس ورڈز کا تجزیہ کیا گیا"},
        {"zh", "vaultHealthSubtitle", "已在本地通过零知识架构分析 {count} 个密码"},
        {"bn", "vaultHealthBreachedBadge", "{count} বার ফাঁস"},
        {"de", "vaultHealthBreachedBadge", "{count}x geleakt"},
        {"hi", "vaultHealthBreachedBadge", "{count} बार लीक"},
        {"ja", "vaultHealthBreachedBadge", "{count} 回漏洩"},
        {"ru", "vaultHealthBreachedBadge", "Утечек: {count}"},
        {"tr", "vaultHealthBreachedBadge", "{count} kez sızdırıldı"},
        {"ur", "vaultHealthBreachedBadge", "{count} بار لیک"},
        {"bn", "connectedAs", "{account} হিসেবে সংযুক্ত"},
        {"hi", "connectedAs", "{account} के रूप में जुड़ा हुआ"},
        {"ja", "connectedAs", "{account} として接続済み"},
        {"tr", "connectedAs", "{account} olarak bağlı"},
        {"ur", "connectedAs", "{account} کے طور پر منسلک"},
        {"bn", "noCloudBackupFoundProvider", "{provider}-এ কোনো ব্যাকআপ পাওয়া যায়নি"},
        {"de", "noCloudBackupFoundProvider", "Kein Backup auf {provider} gefunden"},
        {"hi", "noCloudBackupFoundProvider", "{provider} पर कोई बैकअप नहीं मिला"},
        {"ja", "noCloudBackupFoundProvider", "{provider} にバックアップが見つかりません"},
        {"ru", "noCloudBackupFoundProvider", "Резервная копия в {provider} не найдена"},
        {"tr", "noCloudBackupFoundProvider", "{provider} üzerinde yedek bulunamadı"},
        {"ur", "noCloudBackupFoundProvider", "{provider} پر کوئی بیک اپ نہیں ملا"},
        {"zh", "noCloudBackupFoundProvider", "在 {provider} 上未找到备份"},
        {"bn", "ui2CloudDisconnected", "{provider} থেকে সাইন আউট করা হয়েছে"},
        {"de", "ui2CloudDisconnected", "Von {provider} abgemeldet"},
        {"hi", "ui2CloudDisconnected", "{provider} से साइन आउट हो गया"},
        {"ja", "ui2CloudDisconnected", "{provider} からログアウトしました"},
        {"tr", "ui2CloudDisconnected", "{provider} oturumu kapatıldı"},
        {"ur", "ui2CloudDisconnected", "{provider} سے سائن آؤٹ ہو گیا"},
    };
    for (const auto &row : rows) {
        QTest::addRow("%s %s", row[0], row[1]) << row[0] << row[1] << QString::fromUtf8(row[2]);
    }
}

void CatalogueTest::fixedTexts()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString english = sourceText(QStringLiteral("en"), key);
    if (expected != english && isUntranslated(code)) {
        QSKIP("this language's catalogue still repeats English");
    }
    const auto &entry = accessor(key);
    if (entry.plain != nullptr) {
        QCOMPARE(read(code, key), expected);
        return;
    }
    // A frame: fill it with a sample argument and compare the joined result.
    const bool integer = QLatin1String(entry.argumentKind) == QLatin1String("integer");
    const QString sample = integer ? QStringLiteral("7") : QStringLiteral("Google Drive");
    expected.replace(QStringLiteral("{%1}").arg(QLatin1String(entry.argumentName)), sample);
    QCOMPARE(read(code, key, sample, 7), expected);
}

void CatalogueTest::termsStayInLatinLetters_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("term");
    const char *const terms[][2] = {
        {"onboardingSubtitle1", "Drennvale"},
        {"onboardingSubtitle3", "Drennvale"},
        {"cloudBackupForeignMessage", "Drennvale"},
        {"field_security", "(WPA2/WPA3)"},
        {"field_totp_seed", "TOTP"},
        {"field_anon_key", "Anon Key"},
        {"field_tenant_id", "Tenant"},
        {"localBridgeSubtitle", "127.0.0.1:49192"},
        {"passkeySectionTitle", "FIDO2"},
        {"vaultHealthBreachCheckDesc", "SHA-1"},
        {"onboardingSubtitle1", "AES-256"},
        {"localBridgePinTitle", "PIN"},
    };
    for (const auto &code : languageCodes) {
        for (const auto &term : terms) {
            QTest::addRow("%s %s %s", qPrintable(code), term[0], term[1]) << code << term[0] << term[1];
        }
    }
}

void CatalogueTest::termsStayInLatinLetters()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, term);
    const QString text = read(code, key, QString(), 49192);
    QVERIFY2(text.contains(term), qPrintable(code + u": "_qs + text));
}

void CatalogueTest::restoreMessagesDifferOutsideEnglish_data()
{
    QTest::addColumn<QString>("code");
    for (const auto &code : languageCodes) {
        if (code != QLatin1String("en")) {
            QTest::newRow(qPrintable(code)) << code;
        }
    }
}

void CatalogueTest::restoreMessagesDifferOutsideEnglish()
{
    QFETCH(QString, code);
    if (isUntranslated(code)) {
        QSKIP("this language's catalogue still repeats English");
    }
    QVERIFY(read(code, QStringLiteral("restoreSuccess"), {}, 3) !=
            read(code, QStringLiteral("forgotPasswordRestoreSuccess"), {}, 3));
}

void CatalogueTest::languageMenuOrderAndNames()
{
    const QStringList codes = {u"en"_qs, u"tr"_qs, u"es"_qs, u"fr"_qs, u"de"_qs, u"zh"_qs, u"ja"_qs,
                               u"ru"_qs, u"hi"_qs, u"pt"_qs, u"ar"_qs, u"bn"_qs, u"ur"_qs};
    const QStringList names = {u"English"_qs, u"Türkçe"_qs, u"Español"_qs, u"Français"_qs, u"Deutsch"_qs,
                               u"中文"_qs,    u"日本語"_qs, u"Русский"_qs, u"हिन्दी"_qs,    u"Português"_qs,
                               u"العربية"_qs, u"বাংলা"_qs,  u"اردو"_qs};
    const auto &entries = LanguageMenu::entries();
    QCOMPARE(entries.size(), codes.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].code, codes[i]);
        QCOMPARE(entries[i].nativeName, names[i]);
        QCOMPARE(LanguageMenu::nativeName(codes[i]), names[i]);
        QVERIFY(AppLocalizations::delegate.isSupported(entries[i].code));
    }
    QCOMPARE(LanguageMenu::nativeName(u"he"_qs), QString());
}

void CatalogueTest::scopeWorksWithoutGuiApplication()
{
    // Services and tools may run a plain QCoreApplication: the scope must still work there.
    LocalizationScope scope(QLocale(u"en"_qs));
    scope.setLocale(QLocale(u"ar"_qs));
    const AppLocalizations &object = scope.localizations();
    QCOMPARE(std::type_index(typeid(object)), languageClass(u"ar"_qs));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"ألغِ"_qs);
}

void CatalogueTest::noTextPromisesAnotherPlatformsUnlock_data()
{
    QTest::addColumn<QString>("code");
    for (const auto &code : languageCodes)
        QTest::addRow("%s", qPrintable(code)) << code;
}

// This desktop unlocks with a fingerprint reader or the master password: no text may offer a
// face scan, a phone's sensor or a device passcode.
void CatalogueTest::noTextPromisesAnotherPlatformsUnlock()
{
    QFETCH(QString, code);
    for (const auto &[key, text] : sourceTexts(code)) {
        for (const char *name : {"Face ID", "Touch ID", "passcode"}) {
            if (text.contains(QLatin1String(name), Qt::CaseInsensitive))
                QFAIL(qPrintable(QStringLiteral("%1 names %2: %3").arg(key, QLatin1String(name), text)));
        }
    }
}

QTEST_GUILESS_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
