#pragma once

#include "services/cloud/BrowserSignIn.h"

#include <QObject>
#include <chrono>
#include <functional>

class DeepLinks;

// The browser sign-in on the desktop: the default browser opens the address; the packaged
// x-scheme-handler brings the drennvale: redirect to the running program (DeepLinks). One sign-in
// waits at a time: a new one ends the previous wait.
class DeepLinkBrowserSignIn : public QObject, public BrowserSignIn {
    Q_OBJECT
public:
    using BrowserOpener = std::function<bool(const QUrl &url)>;
    static constexpr std::chrono::milliseconds kDefaultLimit{180000};

    DeepLinkBrowserSignIn(DeepLinks &links, BrowserOpener openBrowser, std::chrono::milliseconds limit = kDefaultLimit,
                          QObject *parent = nullptr);

    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) override;

signals:
    void finished(const QUrl &redirect, int generation);

private:
    DeepLinks &m_links;
    BrowserOpener m_openBrowser;
    std::chrono::milliseconds m_limit;
    int m_generation = 0;
    int m_waiting = 0;
};
