#pragma once

#include <QChar>
#include <QString>
#include <optional>

// Wipes an entered password when the action that asked for it ends, whichever way it ends.
class WipedOnExit {
public:
    explicit WipedOnExit(std::optional<QString> &text) : m_text(text) {}
    ~WipedOnExit() { wipe(m_text); }
    WipedOnExit(const WipedOnExit &) = delete;
    WipedOnExit &operator=(const WipedOnExit &) = delete;

    // Overwrites the text and forgets it, at once (as soon as it has been used).
    static void wipe(std::optional<QString> &text)
    {
        if (text)
            text->fill(QChar(u'\0'));
        text.reset();
    }

private:
    std::optional<QString> &m_text;
};
