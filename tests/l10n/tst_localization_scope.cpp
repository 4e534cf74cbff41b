/*
 * Tests how LocalizationScope hands out translation catalogues and applies a language to the
 * process. A scope is attached to a widget, and AppLocalizations::of finds the nearest attached
 * scope above any widget. It returns null when there is no such scope or the scope has been
 * destroyed. Changing a scope's locale swaps its catalogue, sets the layout direction on the
 * attached tree and on the application, and installs Qt's own translations. localeChanged is
 * emitted only on real changes, and an unsupported locale throws and leaves everything as it was.
 * The languageOf helper names a catalogue by its concrete class.
 */
#include "l10n/AppLocalizations.h"
#include "l10n/AppLocalizationsAr.h"
#include "l10n/AppLocalizationsPt.h"
#include "l10n/AppLocalizationsTr.h"
#include "l10n/AppLocalizationsUr.h"
#include "l10n/AppLocalizationsZh.h"
#include "l10n/LocalizationScope.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <typeinfo>

namespace {

// The language code of a catalogue, for the classes these tests meet; else its class name.
QString languageOf(const AppLocalizations &catalogue)
{
    // The comparisons rely on typeid of the reference reporting the concrete catalogue class, not
    // the base.
    const std::type_info &type = typeid(catalogue);
    if (type == typeid(AppLocalizationsAr)) {
        return u"ar"_qs;
    }
    if (type == typeid(AppLocalizationsPt)) {
        return u"pt"_qs;
    }
    if (type == typeid(AppLocalizationsTr)) {
        return u"tr"_qs;
    }
    if (type == typeid(AppLocalizationsUr)) {
        return u"ur"_qs;
    }
    if (type == typeid(AppLocalizationsZh)) {
        return u"zh"_qs;
    }
    // Every other language: compare through a fresh lookup of the same class.
    for (const auto &locale : AppLocalizations::supportedLocales()) {
        const auto catalogue = lookupAppLocalizations(locale);
        const AppLocalizations &object = *catalogue;
        if (typeid(object) == type) {
            return QLocale::languageToCode(locale.language());
        }
    }
    // Falls back to the implementation-defined class name, so a failed comparison still shows
    // which class was found.
    return QString::fromLatin1(type.name());
}

} // namespace

// How widgets find their catalogue: through the nearest attached scope above them.
class LocalizationScopeTest : public QObject {
    Q_OBJECT

private slots:
    void widgetWithoutScopeHasNoCatalogue();
    void descendantsFindTheAttachedScope();
    void nearestScopeWins();
    void destroyedScopeNoLongerCounts();
    void catalogueFollowsTheScopesLanguage();

    void scopeAppliesLanguage_data();
    void scopeAppliesLanguage();
    void scopeSignalsOnlyRealChanges();
    void scopeRejectsUnsupportedLocaleAndKeepsState();
    void scopeKeepsEarlierCataloguesAlive();
    void scopeRemovesQtTranslationsWhenDestroyed();

    void cleanup();
};

void LocalizationScopeTest::cleanup()
{
    // Scopes change the application-wide layout direction; resetting it after each slot keeps a
    // right-to-left row from leaking into the next slot.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

void LocalizationScopeTest::widgetWithoutScopeHasNoCatalogue()
{
    QWidget root;
    QWidget child(&root);
    // of accepts a null widget and returns null for it.
    QCOMPARE(AppLocalizations::of(&child), nullptr);
    QCOMPARE(AppLocalizations::of(nullptr), nullptr);
}

void LocalizationScopeTest::descendantsFindTheAttachedScope()
{
    LocalizationScope scope(QLocale(u"en"_qs));
    QWidget root;
    QWidget *middle = new QWidget(&root);
    QWidget *leaf = new QWidget(middle);
    // A top-level dialog parented to the window belongs to its tree as well.
    QWidget *dialog = new QWidget(&root, Qt::Dialog);
    // Children created before attach still find the scope, including the dialog that is a
    // top-level window but has root as its parent.
    scope.attach(&root);
    QCOMPARE(AppLocalizations::of(&root), &scope.localizations());
    QCOMPARE(AppLocalizations::of(leaf), &scope.localizations());
    QCOMPARE(AppLocalizations::of(dialog), &scope.localizations());

    QWidget stranger;
    // A widget outside the attached tree gets null, so an attached scope is not a global fallback.
    QCOMPARE(AppLocalizations::of(&stranger), nullptr);
}

void LocalizationScopeTest::nearestScopeWins()
{
    LocalizationScope outer(QLocale(u"en"_qs));
    LocalizationScope inner(QLocale(u"fr"_qs));
    QWidget root;
    QWidget *panel = new QWidget(&root);
    QWidget *leaf = new QWidget(panel);
    outer.attach(&root);
    inner.attach(panel);
    // The inner scope on panel shadows the outer one for everything below panel, while root above
    // it still sees the outer scope.
    QCOMPARE(AppLocalizations::of(leaf), &inner.localizations());
    QCOMPARE(AppLocalizations::of(&root), &outer.localizations());
}

void LocalizationScopeTest::destroyedScopeNoLongerCounts()
{
    LocalizationScope outer(QLocale(u"en"_qs));
    auto inner = std::make_unique<LocalizationScope>(QLocale(u"de"_qs));
    QWidget root;
    QWidget *panel = new QWidget(&root);
    outer.attach(&root);
    inner->attach(panel);
    inner.reset();
    // After the inner scope is destroyed, a lookup from panel goes past it to the outer scope
    // instead of returning the destroyed one.
    QCOMPARE(AppLocalizations::of(panel), &outer.localizations());

    auto only = std::make_unique<LocalizationScope>(QLocale(u"de"_qs));
    QWidget alone;
    only->attach(&alone);
    only.reset();
    // With no other scope above, destroying the only one leaves the widget with no catalogue.
    QCOMPARE(AppLocalizations::of(&alone), nullptr);
}

void LocalizationScopeTest::catalogueFollowsTheScopesLanguage()
{
    LocalizationScope scope(QLocale(u"en"_qs));
    QWidget root;
    QWidget *leaf = new QWidget(&root);
    scope.attach(&root);
    // Switching to Urdu flips the attached root and its existing children to right to left;
    // switching back restores left to right.
    scope.setLocale(QLocale(u"ur"_qs));
    QCOMPARE(AppLocalizations::of(leaf), &scope.localizations());
    QCOMPARE(root.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(leaf->layoutDirection(), Qt::RightToLeft);
    scope.setLocale(QLocale(u"en"_qs));
    QCOMPARE(leaf->layoutDirection(), Qt::LeftToRight);
}

void LocalizationScopeTest::scopeAppliesLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    // Each row gives the locale code, the direction it must produce, and the text Qt's
    // translations must give for the Cancel button.
    QTest::addColumn<QString>("qtCancel"); // Qt's own text for its Cancel buttons

    QTest::newRow("ar") << "ar" << Qt::RightToLeft << "ألغِ";
    QTest::newRow("bn") << "bn" << Qt::LeftToRight << "Cancel";
    QTest::newRow("de") << "de" << Qt::LeftToRight << "Abbrechen";
    QTest::newRow("en") << "en" << Qt::LeftToRight << "Cancel";
    QTest::newRow("es") << "es" << Qt::LeftToRight << "Cancelar";
    QTest::newRow("fr") << "fr" << Qt::LeftToRight << "Annuler";
    QTest::newRow("hi") << "hi" << Qt::LeftToRight << "Cancel";
    QTest::newRow("ja") << "ja" << Qt::LeftToRight << "キャンセル";
    QTest::newRow("pt") << "pt" << Qt::LeftToRight << "Cancelar";
    QTest::newRow("ru") << "ru" << Qt::LeftToRight << "Отмена";
    QTest::newRow("tr") << "tr" << Qt::LeftToRight << "İptal";
    QTest::newRow("ur") << "ur" << Qt::RightToLeft << "Cancel";
    QTest::newRow("zh") << "zh" << Qt::LeftToRight << "取消";
    QTest::newRow("zh_Hant_TW") << "zh_Hant_TW" << Qt::LeftToRight << "取消";
    QTest::newRow("ar_SA") << "ar_SA" << Qt::RightToLeft << "ألغِ";
}

void LocalizationScopeTest::scopeAppliesLanguage()
{
    QFETCH(QString, code);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, qtCancel);

    // Start from the opposite direction so that the scope must set it.
    LocalizationScope scope(QLocale(direction == Qt::RightToLeft ? u"de"_qs : u"ur"_qs));
    scope.setLocale(QLocale(code));
    QCOMPARE(scope.locale(), QLocale(code));
    // Catalogues are per language, so the region is dropped: zh_Hant_TW is checked as zh and ar_SA
    // as ar.
    QCOMPARE(languageOf(scope.localizations()), code.left(2));
    // The direction is checked both from the static helper, which needs only the locale, and as
    // applied to the whole application.
    QCOMPARE(LocalizationScope::layoutDirectionFor(QLocale(code)), direction);
    QCOMPARE(QGuiApplication::layoutDirection(), direction);
    // Reads Qt's string after the scope has installed its translations; where a row expects
    // Cancel, the English source text is what comes back.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtCancel);
}

void LocalizationScopeTest::scopeSignalsOnlyRealChanges()
{
    LocalizationScope scope(QLocale(u"en"_qs));
    QSignalSpy changed(&scope, &LocalizationScope::localeChanged);
    scope.setLocale(QLocale(u"en"_qs));
    QCOMPARE(changed.count(), 0);
    scope.setLocale(QLocale(u"tr"_qs));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(languageOf(scope.localizations()), u"tr"_qs);
    scope.setLocale(QLocale(u"tr"_qs));
    QCOMPARE(changed.count(), 1);
    // Another region of the same language is a locale change, with the same catalogue.
    scope.setLocale(QLocale(u"pt_BR"_qs));
    scope.setLocale(QLocale(u"pt_PT"_qs));
    // From tr, the moves to pt_BR and then pt_PT count as two more changes, bringing the total to
    // 3, while the catalogue stays the Portuguese one.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(languageOf(scope.localizations()), u"pt"_qs);
}

void LocalizationScopeTest::scopeRejectsUnsupportedLocaleAndKeepsState()
{
    // An unsupported language already throws std::logic_error in the constructor, so no scope is
    // left holding such a locale.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, LocalizationScope(QLocale(u"ko"_qs)));

    LocalizationScope scope(QLocale(u"ar"_qs));
    QSignalSpy changed(&scope, &LocalizationScope::localeChanged);
    const AppLocalizations *before = &scope.localizations();
    // A failing setLocale must change nothing: no signal, the same locale and catalogue object,
    // and the Arabic direction and Qt translations still in place.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, scope.setLocale(QLocale(u"iw"_qs)));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(scope.locale(), QLocale(u"ar"_qs));
    QCOMPARE(&scope.localizations(), before);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"ألغِ"_qs);
}

void LocalizationScopeTest::scopeKeepsEarlierCataloguesAlive()
{
    LocalizationScope scope(QLocale(u"en"_qs));
    const AppLocalizations *english = &scope.localizations();
    const QString vault = english->vault();
    scope.setLocale(QLocale(u"ja"_qs));
    // A screen that kept the pointer across the change may still read it.
    QCOMPARE(english->vault(), vault);
    scope.setLocale(QLocale(u"en_GB"_qs));
    // en_GB gives back the same English catalogue object built earlier, so catalogues are kept per
    // language and reused.
    QCOMPARE(&scope.localizations(), english);
}

void LocalizationScopeTest::scopeRemovesQtTranslationsWhenDestroyed()
{
    {
        LocalizationScope scope(QLocale(u"de"_qs));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Abbrechen"_qs);
    }
    // Once the scope is gone, Qt's string returns to the untranslated source, so a scope's
    // installed translations last only as long as the scope.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_qs);
}

// QTEST_MAIN creates a QApplication here because these tests create widgets.
QTEST_MAIN(LocalizationScopeTest)
#include "tst_localization_scope.moc"
