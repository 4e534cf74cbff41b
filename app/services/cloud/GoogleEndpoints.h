#pragma once

#include <QUrl>

// Where the Google sign-in and Drive calls go. Tests point them at servers on 127.0.0.1.
struct GoogleEndpoints {
    QUrl authorization{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl token{QStringLiteral("https://oauth2.googleapis.com/token")};
    // The Google APIs endpoint; Drive lives under "drive/v3/" and uploads under "upload/drive/v3/".
    QUrl apis{QStringLiteral("https://www.googleapis.com/")};
};
