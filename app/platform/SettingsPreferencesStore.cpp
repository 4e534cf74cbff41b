/*
 * Stores typed preferences in an INI file through QSettings. Each setter writes a two-item list of
 * a type tag and the value's text, and each getter reads the value back only when the tag matches.
 * Every set and remove syncs at once and restricts the file again, and a failed sync throws
 * PreferencesError. Both constructors create the folder and the file owner-only before anything is
 * written.
 */
#include "platform/SettingsPreferencesStore.h"

#include "core/OwnerOnlyFiles.h"

#include <QFileInfo>

SettingsPreferencesStore::SettingsPreferencesStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("drennvale"),
                                             QStringLiteral("drennvale")))
{
    keepPrivate();
}

SettingsPreferencesStore::SettingsPreferencesStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
    keepPrivate();
}

void SettingsPreferencesStore::keepPrivate() const
{
    // The file is there, owner-only, before the first write: the atomic rewrite of a save keeps
    // the mode of the file it replaces. A failure shows on the first save.
    const QString file = m_settings->fileName();
    // The file is made only when its folder could be made; both results are otherwise ignored.
    if (OwnerOnlyFiles::makeFolder(QFileInfo(file).absolutePath()))
        (void)OwnerOnlyFiles::makeFile(file);
}

// Each value is kept as a [type, value] pair: INI text carries no types of its own.
namespace {
constexpr auto kText = "s";
constexpr auto kBool = "b";
constexpr auto kInt = "i";

// Gives nothing when the key is missing, holds something other than a two-item list, or carries
// another tag. For example, setString("k", "1") stores [s, 1], so getBool("k") gives nothing.
std::optional<QVariant> typedValue(const QSettings &settings, const QString &key, const char *type)
{
    const QStringList pair = settings.value(key).toStringList();
    if (pair.size() != 2 || pair.at(0) != QLatin1String(type))
        return std::nullopt;
    return QVariant(pair.at(1));
}
} // namespace

std::optional<QString> SettingsPreferencesStore::getString(const QString &key) const
{
    const auto value = typedValue(*m_settings, key, kText);
    if (!value)
        return std::nullopt;
    return value->toString();
}

std::optional<bool> SettingsPreferencesStore::getBool(const QString &key) const
{
    const auto value = typedValue(*m_settings, key, kBool);
    if (!value)
        return std::nullopt;
    // Only the exact text "true" reads as true; any other text under the b tag is false.
    return value->toString() == QLatin1String("true");
}

std::optional<qint64> SettingsPreferencesStore::getInt(const QString &key) const
{
    const auto value = typedValue(*m_settings, key, kInt);
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 number = value->toString().toLongLong(&ok);
    // A value under the i tag that is not a whole number, such as text edited by hand, reads as
    // absent.
    if (!ok)
        return std::nullopt;
    return number;
}

void SettingsPreferencesStore::setString(const QString &key, const QString &value)
{
    store(key, QStringList{QString::fromLatin1(kText), value});
}

void SettingsPreferencesStore::setBool(const QString &key, bool value)
{
    store(key, QStringList{QString::fromLatin1(kBool), value ? QStringLiteral("true") : QStringLiteral("false")});
}

void SettingsPreferencesStore::setInt(const QString &key, qint64 value)
{
    store(key, QStringList{QString::fromLatin1(kInt), QString::number(value)});
}

void SettingsPreferencesStore::remove(const QString &key)
{
    m_settings->remove(key);
    commit();
}

void SettingsPreferencesStore::store(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    commit();
}

void SettingsPreferencesStore::commit()
{
    m_settings->sync();
    (void)OwnerOnlyFiles::restrictFile(m_settings->fileName());
    if (m_settings->status() != QSettings::NoError)
        throw PreferencesError("Preferences could not be saved");
}
