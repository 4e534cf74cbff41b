#pragma once

#include <QString>

class AppLocalizations;

// The texts behind the keys that presets, templates and item payloads store. Each lookup maps
// its keys to the catalogue message of the same name (groups to their picker titles) and
// returns any other text unchanged, so a template name or an already localized label passes
// through.
namespace FieldLabelLookup {
QString lookupFieldLabel(const AppLocalizations &localizations, const QString &key);
// True when the key is one of the field label keys.
bool isFieldLabelKey(const QString &key);
} // namespace FieldLabelLookup

namespace CategoryPresetTitleLookup {
QString lookupCategoryPresetTitle(const AppLocalizations &localizations, const QString &key);
}

namespace CategoryLabelLookup {
QString lookupCategoryLabel(const AppLocalizations &localizations, const QString &nameKey);
}

namespace GroupLabelLookup {
QString lookupGroupLabel(const AppLocalizations &localizations, const QString &group);
}
