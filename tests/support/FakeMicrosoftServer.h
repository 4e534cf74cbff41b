#pragma once

#include "support/LoopbackHttpServer.h"

#include <QHash>
#include <QUrl>
#include <optional>

// The Microsoft identity platform's authorize and token endpoints and the Graph subset the
// OneDrive store uses (/me and the app-folder content GET/PUT) on 127.0.0.1. The consent page
// redirects to the redirect_uri with a code (holding a "+") and the state; the token endpoint
// takes form bodies only and checks PKCE. Switches make it refuse, fail or misbehave.
class FakeMicrosoftServer {
public:
    FakeMicrosoftServer();

    QUrl identity() const { return QUrl(m_server.baseUrl()); }
    QUrl graph() const { return QUrl(m_server.baseUrl() + QStringLiteral("/graph")); }
    LoopbackHttpServer &http() { return m_server; }

    // Issued values.
    QString code = QStringLiteral("M.C5+code/with=plus");
    QString refreshToken = QStringLiteral("refresh+token/ms=");
    QString mail = QStringLiteral("user@example.org");
    int expiresIn = 3600;
    // Switches.
    bool refuseRefresh = false;
    bool malformedTokenJson = false;
    int failNextGraphStatus = 0; // 401, 403, 500 ... answered once to the next Graph call
    int resetNextGraphCalls = 0; // that many Graph calls get their connection dropped
    int hangNextGraphCalls = 0;  // that many Graph calls are never answered
    int cutNextGraphBodies = 0;  // that many Graph answers stop halfway through their body
    bool malformedProfileJson = false;

    std::optional<QByteArray> content; // the app-folder file
    int tokenRequests = 0;
    int refreshRequests = 0;
    int graphRequests = 0;
    QString lastAccessToken;
    QHash<QString, QString> lastTokenForm;
    QByteArray lastTokenContentType;
    QHash<QString, QString> lastAuthorizeQuery;

private:
    LoopbackHttpServer::Response handle(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Response token(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Response graphCall(const LoopbackHttpServer::Request &request, const QUrl &url);
    LoopbackHttpServer::Response graphAnswer(const LoopbackHttpServer::Request &request, const QUrl &url);
    LoopbackHttpServer::Response issueTokens();

    LoopbackHttpServer m_server;
    int m_issued = 0;
    QHash<QString, QString> m_challenges; // code -> challenge
};
