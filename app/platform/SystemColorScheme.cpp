#include "platform/SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}
} // namespace

SystemColorScheme::SystemColorScheme(QObject *parent) : QObject(parent)
{
    m_paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_settled = true;
        return;
    }
    // Received as a whole message: a slot named by its argument types finds no match while the
    // variant type has not been registered yet, which it is not at start, and the change would
    // then be dropped without a word.
    bus.connect(QLatin1String(kPortalService), QLatin1String(kPath), QLatin1String(kInterface),
                QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Asked without waiting: start-up does not stall on a slow or missing portal.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        QDBusPendingReply<QVariant> reply = *call;
        // A change announced meanwhile is newer than this answer.
        if (!reply.isError() && !m_changeSeen)
            setPortalValue(unwrap(reply.value()));
        m_settled = true;
        call->deleteLater();
    });
}

void SystemColorScheme::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3)
        return;
    if (arguments.at(0).toString() == QLatin1String("org.freedesktop.appearance") &&
        arguments.at(1).toString() == QLatin1String("color-scheme")) {
        m_changeSeen = true;
        setPortalValue(unwrap(arguments.at(2)));
    }
}

void SystemColorScheme::setPortalValue(uint value)
{
    const bool before = prefersDark();
    // 1 prefers dark, 2 prefers light, 0 has no preference (the palette decides).
    if (value == 1)
        m_portal = true;
    else if (value == 2)
        m_portal = false;
    else
        m_portal.reset();
    if (prefersDark() != before)
        emit changed(prefersDark());
}
