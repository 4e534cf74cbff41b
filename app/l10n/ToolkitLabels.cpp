#include "l10n/ToolkitLabels.h"

#include "l10n/AppLocalizationsDelegate.h"
#include "l10n/LocalizationScope.h"

#include <array>

namespace {

struct ToolkitLabelSet {
    const char *code;
    const char *search;
    const char *close;
    const char *back;
};

constexpr std::array<ToolkitLabelSet, 13> kToolkitLabels{{
    {"en", "Search", "Close", "Back"},
    {"ar", "بحث", "إغلاق", "رجوع"},
    {"bn", "সার্চ করুন", "বন্ধ করুন", "ফিরে যান"},
    {"de", "Suchen", "Schließen", "Zurück"},
    {"es", "Buscar", "Cerrar", "Atrás"},
    {"fr", "Rechercher", "Fermer", "Retour"},
    {"hi", "खोजें", "बंद करें", "वापस जाएं"},
    {"ja", "検索", "閉じる", "戻る"},
    {"pt", "Pesquisar", "Fechar", "Voltar"},
    {"ru", "Поиск", "Закрыть", "Назад"},
    {"tr", "Ara", "Kapat", "Geri"},
    {"ur", "تلاش کریں", "بند کریں", "واپس جائیں"},
    {"zh", "搜索", "关闭", "返回"},
}};

const ToolkitLabelSet &toolkitLabelsFor(const QString &code)
{
    for (const ToolkitLabelSet &set : kToolkitLabels) {
        if (code == QLatin1String(set.code))
            return set;
    }
    return kToolkitLabels.front();
}

QString toolkitLanguageOf(const QObject *context)
{
    const LocalizationScope *scope = LocalizationScope::of(context);
    return scope != nullptr ? AppLocalizationsDelegate::canonicalLanguageCode(scope->locale()) : QStringLiteral("en");
}

} // namespace

QString ToolkitLabels::searchFieldLabel(const QString &languageCode)
{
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

QString ToolkitLabels::searchFieldLabel(const QObject *context)
{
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
