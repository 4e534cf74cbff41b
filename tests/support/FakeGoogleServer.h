#pragma once

#include "support/LoopbackHttpServer.h"

#include <QHash>
#include <QMap>
#include <QUrl>

// Google's token endpoint and the Drive v3 subset on 127.0.0.1: the consent page redirects to
// the redirect_uri with a code (holding a "+") and the state, token exchange with PKCE check,
// refresh, files list/get/create/update, about. As for a "Desktop app" client, the token
// endpoint requires the client secret in the exchange and the refresh, answers a refresh
// without a new refresh token, and answers errors as {"error", "error_description"}. Switches
// make it refuse, fail, throttle or misbehave.
class FakeGoogleServer {
public:
    struct File {
        QString id;
        QString name;
        QString parent;
        bool trashed = false;
        QByteArray content;
    };

    FakeGoogleServer();

    QUrl authorization() const { return QUrl(m_server.baseUrl() + QStringLiteral("/o/oauth2/v2/auth")); }
    QUrl token() const { return QUrl(m_server.baseUrl() + QStringLiteral("/token")); }
    QUrl apis() const { return QUrl(m_server.baseUrl() + QStringLiteral("/")); }
    LoopbackHttpServer &http() { return m_server; }

    // Issued values.
    QString code = QStringLiteral("4/code+with/plus=");
    QString email = QStringLiteral("user@example.com");
    bool idTokenHasEmail = true;
    int expiresIn = 3600;
    // The secret of the client registration; the token endpoint refuses requests without it.
    QString clientSecret = QStringLiteral("desktop-secret");
    // Switches.
    bool refuseRefresh = false;
    int failNextTokenStatus = 0; // 500, 503 ... answered once to the next token request
    int resetNextTokenCalls = 0; // that many token requests get their connection dropped
    // That many Drive calls are answered with throttleStatus and, when not empty, "Retry-After".
    int throttleNextDriveCalls = 0;
    int throttleStatus = 429;
    QByteArray retryAfter = "1";
    // The reason of the throttled answers ("rateLimitExceeded", or "userRateLimitExceeded" with
    // a 403 throttleStatus, as Drive answers its per-user limits).
    QByteArray throttleReason = "rateLimitExceeded";
    int failNextDriveStatus = 0; // 401, 403, 500 ... answered once to the next Drive call
    int resetNextDriveCalls = 0; // that many Drive calls get their connection dropped
    bool malformedDriveJson = false;
    // That many more members ("x0":0, "x1":0 ...) in every token answer and files listing: a
    // wide answer, or one over the size of such answers.
    int extraTokenMembers = 0;
    int extraListingMembers = 0;
    bool aboutFails = false;
    // Listing pages of this many files; with emptyFirstPage the first page holds none (and a
    // nextPageToken), as Drive may answer before the end of the list.
    int pageSize = 100;
    bool emptyFirstPage = false;
    // Multipart and media uploads take this much at most, as Drive documents (5 MB).
    qint64 simpleUploadLimit = 5 * 1000 * 1000;
    // That many chunks of resumable uploads are cut after half their bytes arrived (the
    // session keeps what arrived, in whole 256 KiB units); that many chunk PUTs find the
    // session gone (404).
    int cutNextChunks = 0;
    int endNextSessions = 0;
    // Every resumable upload has the chunk that holds its middle byte cut the same way, once.
    bool cutMiddleChunks = false;
    // That many content downloads stop halfway through their body.
    int cutNextDownloads = 0;
    int cutsMade = 0; // chunks and downloads cut so far
    // The access token stops working now, before its expiry (revoked, or a clock that ran ahead).
    void endAccessTokenEarly() { lastAccessToken = QStringLiteral("ended-early"); }

    QList<File> files;
    int tokenRequests = 0;
    int refreshRequests = 0;
    int driveRequests = 0;
    QString lastAccessToken;
    QList<QByteArray> bearerTokens;
    // Every Drive request's path and query, as sent.
    QList<QByteArray> drivePaths;
    int listingRequests = 0;
    int sessionsStarted = 0;
    // The uploadType of each upload request ("multipart", "media", "resumable").
    QStringList uploadTypes;
    // The form fields of the last token request, decoded.
    QHash<QString, QString> lastTokenForm;

private:
    LoopbackHttpServer::Response handle(const LoopbackHttpServer::Request &request);
    LoopbackHttpServer::Response drive(const LoopbackHttpServer::Request &request, const QUrl &url);
    QByteArray issueTokens(bool withRefresh);
    LoopbackHttpServer::Response listing(const QUrlQuery &query);
    LoopbackHttpServer::Response resumable(const LoopbackHttpServer::Request &request, const QUrl &url);
    LoopbackHttpServer::Response startSession(const LoopbackHttpServer::Request &request, const QUrl &url);
    File *fileById(const QString &id);

    struct Session {
        QString fileId; // empty: a new file
        QString name;
        QString parent;
        qint64 size = 0;
        QByteArray held;
        bool middleCut = false;
    };
    QHash<QString, Session> m_sessions;
    int m_nextSession = 1;

    LoopbackHttpServer m_server;
    int m_nextId = 1;
    int m_issued = 0;
    QHash<QString, QString> m_challenges; // code -> challenge
};
