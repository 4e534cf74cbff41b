#pragma once

#include "support/LoopbackHttpServer.h"

#include <QHash>
#include <QUrl>
#include <optional>

// The Microsoft identity platform's authorize and token endpoints and the Graph subset the
// OneDrive store uses (/me and the app-folder content GET/PUT) on 127.0.0.1. The consent page
// redirects to the redirect_uri with a code (holding a "+") and the state; the token endpoint
// takes form bodies only, checks PKCE and answers errors as the platform does ({"error",
// "error_description", "error_codes", ...}). As Graph does, a content GET answers "302 Found"
// with a short-lived download address on a second loopback host, which refuses any request that
// carries an Authorization header. Switches make it refuse, fail, throttle or misbehave.
class FakeMicrosoftServer {
public:
    FakeMicrosoftServer();

    QUrl identity() const { return QUrl(m_server.baseUrl()); }
    QUrl graph() const { return QUrl(m_server.baseUrl() + QStringLiteral("/graph")); }
    LoopbackHttpServer &http() { return m_server; }
    // The host of the pre-authenticated download addresses.
    LoopbackHttpServer &downloads() { return m_downloads; }

    // Issued values.
    QString code = QStringLiteral("M.C5+code/with=plus");
    QString refreshToken = QStringLiteral("refresh+token/ms=");
    QString mail = QStringLiteral("user@example.org");
    int expiresIn = 3600;
    // Switches.
    bool refuseRefresh = false;
    bool malformedTokenJson = false;
    bool refreshWithoutNewRefreshToken = false; // a refresh answer that carries no refresh_token
    int failNextTokenStatus = 0;                // 500, 503 ... answered once to the next token request
    int resetNextTokenCalls = 0;                // that many token requests get their connection dropped
    int failNextGraphStatus = 0;                // 401, 403, 500 ... answered once to the next Graph call
    int resetNextGraphCalls = 0;                // that many Graph calls get their connection dropped
    int hangNextGraphCalls = 0;                 // that many Graph calls are never answered
    int cutNextGraphBodies = 0;                 // that many Graph answers stop halfway through their body
    bool malformedProfileJson = false;
    // The next refresh is answered "interaction_required" (multi-factor or conditional access).
    bool refreshNeedsInteraction = false;
    // A simple PUT of the content takes this much at most (OneDrive's documented 4 MB).
    qint64 simpleUploadLimit = 4 * 1000 * 1000;
    // That many upload-session fragments are cut after half their bytes arrived (the session
    // keeps what arrived); that many fragment PUTs find the session gone (404).
    int cutNextFragments = 0;
    int endNextSessions = 0;
    // Every upload session has the fragment that holds its middle byte cut the same way, once.
    bool cutMiddleFragments = false;
    int cutNextDownloads = 0; // that many download-host answers stop halfway through their body
    int cutsMade = 0;         // fragments and answers cut so far
    // The access token stops working now, before its expiry.
    void endAccessTokenEarly() { lastAccessToken = QStringLiteral("ended-early"); }
    // That many Graph calls, and then that many download-host calls, are answered with
    // throttleStatus and, when not empty, the "Retry-After" value.
    int throttleNextGraphCalls = 0;
    int throttleNextDownloads = 0;
    int throttleStatus = 429;
    QByteArray retryAfter = "1";
    // When set, the content GET redirects here instead of to the download host.
    std::optional<QByteArray> downloadLocation;

    std::optional<QByteArray> content; // the app-folder file
    int tokenRequests = 0;
    int refreshRequests = 0;
    int graphRequests = 0;
    int downloadRequests = 0;
    int sessionsStarted = 0;
    int fragmentRequests = 0;
    int simpleUploads = 0;
    QString lastAccessToken;
    QHash<QString, QString> lastTokenForm;
    QByteArray lastTokenContentType;
    QHash<QString, QString> lastAuthorizeQuery;

private:
    LoopbackHttpServer::Response handle(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Response token(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Response graphCall(const LoopbackHttpServer::Request &request, const QUrl &url);
    LoopbackHttpServer::Response graphAnswer(const LoopbackHttpServer::Request &request, const QUrl &url);
    LoopbackHttpServer::Response download(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Response issueTokens(bool withRefreshToken);
    LoopbackHttpServer::Response uploadSession(const LoopbackHttpServer::Request &request);

    struct Session {
        qint64 size = -1; // known from the first fragment
        QByteArray held;
        bool middleCut = false;
    };
    QHash<QByteArray, Session> m_sessions;
    int m_nextSession = 1;

    LoopbackHttpServer m_server;
    LoopbackHttpServer m_downloads;
    int m_issued = 0;
    QHash<QString, QString> m_challenges; // code -> challenge
};
