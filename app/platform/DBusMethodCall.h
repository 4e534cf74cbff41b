#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariantList>

// A method call to the object at path of a bus service, with its arguments: the message the
// fingerprint prompt and the Secret Service clients send.
inline QDBusMessage dbusMethodCall(const QString &service, const QString &path, const QString &interface,
                                   const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}
