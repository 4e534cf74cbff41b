#pragma once

#include "models/VaultItem.h"

#include <QString>

// What the vault list keeps per item, flat: the item, the key it is sorted and searched by
// (its title in lower case, computed once per load), its tag, whether it holds a passkey and
// the catalogue template whose logo it shows (empty for none).
struct VaultListEntry {
    VaultItem item;
    QString sortKey;
    QString tag = QStringLiteral("General");
    bool hasPasskey = false;
    QString templateId;
};
