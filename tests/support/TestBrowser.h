#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>

// Follows a consent address the way a browser would: GET it, follow redirects on loopback
// http addresses ("localhost" is taken as 127.0.0.1), and hand an address of another scheme
// (drennvale:) to the deep-link callback. Never leaves the loopback interface.
class TestBrowser : public QObject {
    Q_OBJECT
public:
    explicit TestBrowser(QObject *parent = nullptr);

    // The opener to give a sign-in: starts following and answers true.
    std::function<bool(const QUrl &)> opener();
    std::function<void(const QUrl &)> onDeepLink;
    // Rewrites the address before each request (a test's tampering), when set.
    std::function<QUrl(const QUrl &)> rewrite;

    int opened() const { return m_opened; }
    const QList<QUrl> &visited() const { return m_visited; }
    // The last page a loopback listener answered.
    const QByteArray &lastPage() const { return m_lastPage; }

    void follow(const QUrl &url, int hops = 0);

private:
    QNetworkAccessManager m_manager;
    int m_opened = 0;
    QList<QUrl> m_visited;
    QByteArray m_lastPage;
};
