/*
 * Puts secrets on the system clipboard with a password hint, and clears them with a single-shot
 * timer. copy() records the text and restarts the timer. clear(), run by the timer or called
 * directly, empties the clipboard only when it still shows that text or no text.
 */
#include "services/SystemSecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <stdexcept>

SystemSecretClipboard::SystemSecretClipboard(int clearDelayMs, QObject *parent) : QObject(parent)
{
    m_clearTimer.setSingleShot(true);
    m_clearTimer.setInterval(clearDelayMs);
    connect(&m_clearTimer, &QTimer::timeout, this, [this] { clear(); });
}

QCoro::Task<void> SystemSecretClipboard::copy(QString text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("No clipboard");
    auto *data = new QMimeData;
    data->setText(text);
    // Clipboard managers that honour this keep the secret out of their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
    m_lastCopied = std::move(text);
    // Each copy restarts the timer, so only the delay after the last copy counts.
    m_clearTimer.start();
    co_return;
}

QCoro::Task<void> SystemSecretClipboard::clear()
{
    m_clearTimer.stop();
    // Nothing has been copied since the last clear, so the clipboard is left alone even if it
    // holds something else.
    if (!m_lastCopied)
        co_return;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        const QString now = clipboard->text();
        // Text copied meanwhile by another application is kept; the record is dropped either way.
        if (now.isEmpty() || now == *m_lastCopied)
            clipboard->clear();
    }
    m_lastCopied.reset();
}
