/*
 * Imitates a browser for sign-in tests. opener queues a follow; follow GETs loopback http
 * addresses and chases redirects itself, and any other scheme, https included, goes to onDeepLink.
 */
#include "support/TestBrowser.h"

#include <QHostAddress>
#include <QNetworkReply>

TestBrowser::TestBrowser(QObject *parent) : QObject(parent)
{
    // Manual redirects let follow check each hop's address instead of the network manager
    // following it.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

std::function<bool(const QUrl &)> TestBrowser::opener()
{
    return [this](const QUrl &url) {
        ++m_opened;
        // Queued, so the sign-in's call gets true back before any request starts.
        QMetaObject::invokeMethod(
            this, [this, url] { follow(url); }, Qt::QueuedConnection);
        return true;
    };
}

void TestBrowser::follow(const QUrl &address, int hops)
{
    QUrl url = rewrite ? rewrite(address) : address;
    if (url.scheme() != QLatin1String("http")) {
        if (onDeepLink)
            onDeepLink(url);
        return;
    }
    // Only literal loopback IPs pass the check below, so localhost is rewritten; hops 0 to 5 allow
    // at most six requests per chain.
    if (url.host() == QLatin1String("localhost"))
        url.setHost(QStringLiteral("127.0.0.1"));
    // Anything but a loopback address is never contacted.
    if (!QHostAddress(url.host()).isLoopback() || hops > 5)
        return;
    m_visited.append(url);
    QNetworkReply *reply = m_manager.get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, hops] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (status >= 300 && status < 400 && !location.isEmpty()) {
            follow(QUrl::fromEncoded(location, QUrl::StrictMode), hops + 1);
            return;
        }
        m_lastPage = reply->readAll();
    });
}
