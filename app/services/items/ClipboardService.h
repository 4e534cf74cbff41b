#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

// Puts secrets on the system clipboard, marked for clipboard managers as a password, and takes
// them off again a while later, but only while the clipboard still holds what was copied: a
// text, picture or file the user copied since is never wiped. A pending clear also runs when
// the application quits.
class ClipboardService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultClearDelay{60000};
    // The hint KDE's Klipper and compatible managers read to keep a copy out of their history.
    static constexpr const char *kPasswordManagerHint = "x-kde-passwordManagerHint";

    // The clipboard defaults to the application's; the delay is injectable for tests.
    explicit ClipboardService(std::chrono::milliseconds clearDelay = kDefaultClearDelay,
                              QClipboard *clipboard = nullptr, QObject *parent = nullptr);
    ~ClipboardService() override;

    // Writes the text and (re)starts the delay. Throws std::runtime_error when there is no
    // clipboard; no clear is scheduled then.
    void copy(const QString &text);
    // Cancels the pending clear and empties the clipboard if it still holds the last copied
    // text. Never throws; without an earlier copy it does nothing at all.
    void clear();

    bool hasPendingClear() const { return m_lastCopiedText.has_value(); }

private:
    QPointer<QClipboard> m_clipboard; // owned by the application, which may go first
    QTimer m_clearTimer;
    std::optional<QString> m_lastCopiedText;
};
