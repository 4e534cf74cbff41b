#pragma once

#include <QString>
#include <optional>

// The cloud stores, in this order. The stored form is the member's name as written here.
enum class CloudProvider { googleDrive, oneDrive, iCloud };

namespace CloudProviders {

// "googleDrive", "oneDrive", "iCloud".
QString storedName(CloudProvider provider);
// The member whose stored name is exactly the text (letter case included), else nothing.
std::optional<CloudProvider> fromStoredName(const QString &name);
// "Google Drive", "OneDrive", "iCloud Drive".
QString displayName(CloudProvider provider);

} // namespace CloudProviders
