/*
 * Gives the labels of the widget kit's standard controls in thirteen languages, from a table in
 * this file. Each label can be asked for by language code, or by a widget, whose nearest
 * LocalizationScope supplies the code. Any code not in the table, and any widget without a scope,
 * gets the English set.
 */
#include "l10n/ToolkitLabels.h"

#include "l10n/AppLocalizationsDelegate.h"
#include "l10n/LocalizationScope.h"

#include <array>

namespace {

// One language's four labels, stored as UTF-8 literals that the public functions decode with
// fromUtf8.
struct ToolkitLabelSet {
    const char *code;
    const char *search;
    const char *close;
    const char *back;
    const char *clear;
};

// The "en" row must stay first, because toolkitLabelsFor falls back to front().
constexpr std::array<ToolkitLabelSet, 13> kToolkitLabels{{
    {"en", "Search", "Close", "Back", "Clear text"},
    {"ar", "بحث", "إغلاق", "رجوع", "محو النص"},
    {"bn", "সার্চ করুন", "বন্ধ করুন", "ফিরে যান", "টেক্সট মুছুন"},
    {"de", "Suchen", "Schließen", "Zurück", "Text löschen"},
    {"es", "Buscar", "Cerrar", "Atrás", "Borrar texto"},
    {"fr", "Rechercher", "Fermer", "Retour", "Effacer le texte"},
    {"hi", "खोजें", "बंद करें", "वापस जाएं", "टेक्स्ट साफ़ करें"},
    {"ja", "検索", "閉じる", "戻る", "テキストをクリア"},
    {"pt", "Pesquisar", "Fechar", "Voltar", "Limpar texto"},
    {"ru", "Поиск", "Закрыть", "Назад", "Очистить текст"},
    {"tr", "Ara", "Kapat", "Geri", "Metni temizle"},
    {"ur", "تلاش کریں", "بند کریں", "واپس جائیں", "متن صاف کریں"},
    {"zh", "搜索", "关闭", "返回", "清除文本"},
}};

const ToolkitLabelSet &toolkitLabelsFor(const QString &code)
{
    for (const ToolkitLabelSet &set : kToolkitLabels) {
        if (code == QLatin1String(set.code))
            return set;
    }
    // An unknown code, including the empty code and codes with a region such as "de_AT", gets the
    // English row.
    return kToolkitLabels.front();
}

QString toolkitLanguageOf(const QObject *context)
{
    const LocalizationScope *scope = LocalizationScope::of(context);
    // Uses the scope's canonical language code, so a scope whose locale is "pt_BR" reads the "pt"
    // row.
    return scope != nullptr ? AppLocalizationsDelegate::canonicalLanguageCode(scope->locale()) : QStringLiteral("en");
}

} // namespace

QString ToolkitLabels::searchFieldLabel(const QString &languageCode)
{
    // Each label is decoded anew on every call. No QString is cached.
    return QString::fromUtf8(toolkitLabelsFor(languageCode).search);
}

QString ToolkitLabels::closeButtonTooltip(const QString &languageCode)
{
    return QString::fromUtf8(toolkitLabelsFor(languageCode).close);
}

QString ToolkitLabels::backButtonTooltip(const QString &languageCode)
{
    return QString::fromUtf8(toolkitLabelsFor(languageCode).back);
}

QString ToolkitLabels::clearButtonTooltip(const QString &languageCode)
{
    return QString::fromUtf8(toolkitLabelsFor(languageCode).clear);
}

QString ToolkitLabels::searchFieldLabel(const QObject *context)
{
    // The widget overloads find the language first, then call the code overload of the same label.
    return searchFieldLabel(toolkitLanguageOf(context));
}

QString ToolkitLabels::closeButtonTooltip(const QObject *context)
{
    return closeButtonTooltip(toolkitLanguageOf(context));
}

QString ToolkitLabels::backButtonTooltip(const QObject *context)
{
    return backButtonTooltip(toolkitLanguageOf(context));
}

QString ToolkitLabels::clearButtonTooltip(const QObject *context)
{
    return clearButtonTooltip(toolkitLanguageOf(context));
}
