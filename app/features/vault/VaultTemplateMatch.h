#pragma once

#include "models/TemplateRepository.h"
#include "models/VaultItem.h"

#include <QString>
#include <array>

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
    explicit VaultTemplateMatch(TemplateRepository::TemplateIndex templates);
    // Whether some id of the catalogue starts with this character and is this long: most titles
    // match none, and are then not looked up at all.
    bool mayHold(QChar first, qsizetype length) const;
    bool holds(QStringView id) const;

    TemplateRepository::TemplateIndex m_templates;
    // Per first character (an ASCII one; any other in the last slot), a bit per id length (from
    // 63 on, the last bit).
    std::array<quint64, 129> m_lengthsByFirst{};
};
