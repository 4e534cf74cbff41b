/*
 * Opens the browser for a sign-in and waits, with a time limit, for a deep-link redirect with the
 * expected scheme. Each incoming link is re-emitted through finished, tagged with the generation
 * current at that moment, and authenticate skips results tagged for other generations. Starting a
 * new sign-in emits an empty URL for the previous generation, which that waiter treats as
 * cancellation. m_waiting counts suspended calls, so links that arrive while no one waits are
 * dropped.
 */
#include "services/cloud/DeepLinkBrowserSignIn.h"

#include "platform/DeepLinks.h"
#include "services/cloud/CloudHttp.h"
#include "services/cloud/CloudStoreErrors.h"

#include <QCoroSignal>
#include <QPointer>

DeepLinkBrowserSignIn::DeepLinkBrowserSignIn(DeepLinks &links, BrowserOpener openBrowser,
                                             std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), m_links(links), m_openBrowser(std::move(openBrowser)), m_limit(limit)
{
    connect(&m_links, &DeepLinks::urlReceived, this, [this](const QUrl &url) {
        if (m_waiting > 0)
            emit finished(url, m_generation);
    });
}

QCoro::Task<QUrl> DeepLinkBrowserSignIn::authenticate(QUrl url, QString callbackScheme)
{
    // A new sign-in ends the one still waiting.
    const int generation = ++m_generation;
    // On the first call this targets generation 0, which no waiter has.
    emit finished(QUrl(), generation - 1);
    if (!m_openBrowser || !m_openBrowser(url))
        throw CloudStoreException("Could not launch browser for authentication");
    // The object may be destroyed while suspended; the guard detects that instead of touching
    // freed members.
    QPointer<DeepLinkBrowserSignIn> self(this);
    ++m_waiting;
    for (;;) {
        // Each pass awaits anew, so the limit restarts after every skipped link; the default
        // 180000 ms reads as 180 seconds in the error.
        const auto received = co_await qCoro(this, &DeepLinkBrowserSignIn::finished, m_limit);
        if (!self)
            throw CloudStoreException("Sign-in was cancelled");
        if (!received) {
            --m_waiting;
            throw CloudNetworkError(CloudStoreErrors::kOneDriveSignInTimeout + std::to_string(m_limit.count() / 1000) +
                                    " seconds");
        }
        const auto &[redirect, from] = *received;
        if (from != generation)
            continue;
        if (redirect.isEmpty()) {
            --m_waiting;
            throw CloudStoreException("Sign-in was cancelled");
        }
        // A link with another scheme does not end the wait.
        if (redirect.scheme() != callbackScheme)
            continue;
        --m_waiting;
        co_return redirect;
    }
}
