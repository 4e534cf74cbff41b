#pragma once

#include <QString>

// The Secret Service's bus name, its service object and interface: the lock state and the direct
// reads address the same service.
inline const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
inline const QString kSecretServicePath = QStringLiteral("/org/freedesktop/secrets");
inline const QString kSecretServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
