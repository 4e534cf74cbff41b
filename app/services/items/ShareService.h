#pragma once

#include "models/VaultItem.h"

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>

class AppLocalizations;
class ShareSheet;

// Shares one vault item as readable text through the share sheet: its title, category, every
// filled field and custom field under a localized label. The passkey never enters the text.
class ShareService {
public:
    explicit ShareService(ShareSheet &shareSheet);

    // Never throws: a failure (locked vault, unreadable payload, share-sheet error) is logged
    // and nothing is shared. onStart runs just before the sheet opens, onComplete in every
    // case at the end. The catalogue must outlive the call.
    QCoro::Task<void> shareVaultItem(VaultItem item, const AppLocalizations &localizations,
                                     std::function<void()> onComplete, std::function<void()> onStart, QRect anchor);

    // The share text of an item whose payload is already decrypted and parsed.
    static QString buildShareText(const VaultItem &item, const nlohmann::ordered_json &payload,
                                  const AppLocalizations &localizations);

private:
    ShareSheet &m_shareSheet;
};
