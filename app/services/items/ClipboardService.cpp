/*
 * Implements the timed clipboard wipe. copy writes a MIME payload that carries the
 * password-manager hint, remembers the text and starts a single-shot timer. clear is reached from
 * that timer, from application quit or from destruction; it forgets the text and empties the
 * clipboard only while the clipboard still shows that text.
 */
#include "services/items/ClipboardService.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <stdexcept>

ClipboardService::ClipboardService(std::chrono::milliseconds clearDelay, QClipboard *clipboard, QObject *parent)
    : QObject(parent), m_clipboard(clipboard)
{
    // The application clipboard is used only under a GUI application; otherwise it stays null and
    // copy throws.
    if (!m_clipboard && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_clipboard = QGuiApplication::clipboard();
    m_clearTimer.setSingleShot(true);
    m_clearTimer.setInterval(clearDelay);
    connect(&m_clearTimer, &QTimer::timeout, this, &ClipboardService::clear);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ClipboardService::clear);
}

ClipboardService::~ClipboardService()
{
    // The service lives as long as the application; leaving a secret behind would outlive it.
    clear();
}

void ClipboardService::copy(const QString &text)
{
    if (!m_clipboard)
        throw std::runtime_error("No clipboard is available");
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kPasswordManagerHint), QByteArrayLiteral("secret"));
    m_clipboard->setMimeData(data, QClipboard::Clipboard);
    m_lastCopiedText = text;
    m_clearTimer.start();
}

void ClipboardService::clear()
{
    m_clearTimer.stop();
    if (!m_lastCopiedText)
        return;
    // The remembered text is dropped before the clipboard is checked, so a later clear does
    // nothing even when the clipboard has gone.
    const QString copied = *std::exchange(m_lastCopiedText, std::nullopt);
    if (!m_clipboard)
        return;
    const QMimeData *current = m_clipboard->mimeData(QClipboard::Clipboard);
    // Comparing with the copied text spares anything that was put on the clipboard since.
    if (current && current->hasText() && current->text() == copied)
        m_clipboard->clear(QClipboard::Clipboard);
}
