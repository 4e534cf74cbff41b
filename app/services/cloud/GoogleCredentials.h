#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// One set of Google OAuth credentials. The expiry is UTC.
struct GoogleCredentials {
    QString accessToken;
    QDateTime expiry;
    QString refreshToken;
    QStringList scopes;
    QString idToken;
};
