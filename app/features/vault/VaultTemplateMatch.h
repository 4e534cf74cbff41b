#pragma once

#include "models/TemplateRepository.h"
#include "models/VaultItem.h"

#include <QString>

// The catalogue template whose logo a vault card shows: the item's own for a template item, else
// the one whose id is the title without blanks, in lower case. It reads one snapshot of the
// catalogue, never changed, so any thread may use it; looking up copies no template and makes no
// text but the match.
class VaultTemplateMatch {
public:
    // Matches nothing: the cards show initial letters and preset icons.
    VaultTemplateMatch() = default;
    // The catalogue as loaded now; taken on the window's thread.
    static VaultTemplateMatch ofLoadedCatalogue();

    // The template id for the item (foldedTitle: its title in lower case); empty for none.
    QString templateIdOf(const VaultItem &item, const QString &foldedTitle) const;

private:
    explicit VaultTemplateMatch(TemplateRepository::TemplateIndex templates) : m_templates(std::move(templates)) {}
    bool holds(QStringView id) const;

    TemplateRepository::TemplateIndex m_templates;
};
