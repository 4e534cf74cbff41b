/*
 * Maps each cloud store to its stored and display names, and stored names back; fromStoredName
 * tries every member's storedName, so the two stay in step.
 */
#include "core/CloudProvider.h"

namespace CloudProviders {

QString storedName(CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::googleDrive:
        return QStringLiteral("googleDrive");
    case CloudProvider::oneDrive:
        return QStringLiteral("oneDrive");
    case CloudProvider::iCloud:
        return QStringLiteral("iCloud");
    }
    // Reached only for a value outside the named members, such as one cast from an integer; it
    // gives an empty name.
    return QString();
}

std::optional<CloudProvider> fromStoredName(const QString &name)
{
    // An empty or unknown name matches no member and gives nothing.
    for (const CloudProvider provider : {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::iCloud}) {
        if (name == storedName(provider))
            return provider;
    }
    return std::nullopt;
}

QString displayName(CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::googleDrive:
        return QStringLiteral("Google Drive");
    case CloudProvider::oneDrive:
        return QStringLiteral("OneDrive");
    case CloudProvider::iCloud:
        return QStringLiteral("iCloud Drive");
    }
    return QString();
}

} // namespace CloudProviders
