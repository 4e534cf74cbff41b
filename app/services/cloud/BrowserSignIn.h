#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

// A sign-in in the system browser that returns to the application's own URL scheme: opens the
// address and gives the redirect address once the browser reaches the scheme. Its failures,
// a cancelled or abandoned sign-in included, are thrown.
class BrowserSignIn {
public:
    virtual ~BrowserSignIn() = default;
    virtual QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) = 0;
};
