/*
 * Builds the application-wide holder from the dependencies the composition root passes in. It
 * fills a default master-password check and breach-check URL when none are given, and builds each
 * notifier from the stores it needs. The browser bridge is created on first request. The dark flag
 * resolves the system mode through the desktop probe, and the item store falls back when none is
 * injected.
 */
#include "state/AppProviders.h"

#include "services/items/BreachCheckService.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

// The notifiers are built from m_deps after the move, which works only because m_deps is declared
// before them in the class.
AppProviders::AppProviders(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_auth(m_deps.vault), m_theme(m_deps.settings),
      m_locale(m_deps.settings, m_deps.deviceLocale), m_autoLock(m_deps.preferences), m_activeCloud(m_deps.preferences)
{
    // The check that proves a password without side effects: no keychain write, no migration.
    if (!m_deps.verifyMasterPassword)
        m_deps.verifyMasterPassword = [](QString password) { return CryptoService::verifyMasterPassword(password); };
    if (m_deps.breachRangeUrl.isEmpty())
        m_deps.breachRangeUrl = BreachCheckService::defaultBaseUrl();
}

LocalBridgeService *AppProviders::localBridge()
{
    // A factory that returns null is called again on the next request, because the null result is
    // not remembered.
    if (!m_localBridge && m_localBridgeFactory)
        m_localBridge = m_localBridgeFactory();
    return m_localBridge;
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
    return m_deps.itemStore ? *m_deps.itemStore : SqlCipherDatabaseService::_instance();
}
