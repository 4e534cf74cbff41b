#pragma once

#include "services/cloud/AccountNotifier.h"
#include "services/cloud/BrowserSignIn.h"
#include "services/cloud/CloudAuthService.h"
#include "services/cloud/CloudStoreErrors.h"
#include "state/AuthNotifier.h"

#include <QString>
#include <QUrl>

// The Google sign-in: configured or not; an interactive sign-in gives an account, is
// cancelled, or fails with a text.
class ScriptedGoogleSignIn final : public CloudAuthService {
public:
    bool configured = true;
    QString outcome = QStringLiteral("account"); // account, cancelled, or a failure text
    int connects = 0;
    bool heldLifecycleDuringConnect = false;
    AuthNotifier *auth = nullptr;

    bool isConfigured() const override { return configured; }
    QCoro::Task<void> initialize(QString) override { co_return; }
    QCoro::Task<void> connect(QString) override
    {
        ++connects;
        heldLifecycleDuringConnect = auth && auth->ignoreLifecycle;
        if (outcome == QLatin1String("cancelled"))
            throw CloudStoreException(CloudStoreErrors::kGoogleNoCode);
        if (outcome != QLatin1String("account"))
            throw CloudStoreException(outcome.toStdString());
        m_signedIn = true;
        m_user.setValue(QStringLiteral("ada@example.org"));
        co_return;
    }
    QCoro::Task<void> silentConnect(QString) override { co_return; }
    QCoro::Task<void> disconnect() override
    {
        m_signedIn = false;
        m_user.setValue(std::nullopt);
        co_return;
    }
    bool isSignedIn() const override { return m_signedIn; }
    QCoro::Task<void> ensureAuthorized() override { co_return; }
    QCoro::Task<bool> hasSilentAuthorization() override { co_return false; }
    QCoro::Task<GoogleAuthorizedClient *> getAuthenticatedClient() override { co_return nullptr; }
    AccountNotifier &currentUserNotifier() override { return m_user; }

private:
    bool m_signedIn = false;
    AccountNotifier m_user;
};

// A browser that is never there: OneDrive sessions in these tests come from the keychain.
class NoBrowser final : public BrowserSignIn {
public:
    QCoro::Task<QUrl> authenticate(QUrl, QString) override
    {
        throw CloudStoreException("no browser in this test");
        co_return QUrl();
    }
};
