/*
 * Builds the notifiers from the injected dependencies and picks the theme darkness and the
 * database.
 */
#include "AppProviders.h"

#include "services/vault/SqlCipherDatabaseService.h"

// The notifiers read m_deps, declared first, because dependencies has already been moved from.
AppProviders::AppProviders(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_auth(m_deps.vault), m_theme(m_deps.settings),
      m_locale(m_deps.settings, m_deps.deviceLocale), m_autoLock(m_deps.preferences)
{
}

bool AppProviders::isDark() const
{
    switch (m_theme.state()) {
    case ThemeMode::dark:
        return true;
    case ThemeMode::light:
        return false;
    case ThemeMode::system:
        break;
    }
    return m_deps.systemPrefersDark();
}

DatabaseService &AppProviders::database() const
{
    // Without an injected database, the shared SqlCipher instance is used.
    return m_deps.database ? *m_deps.database : SqlCipherDatabaseService::_instance();
}
