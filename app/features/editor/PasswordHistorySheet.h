#pragma once

#include <QFrame>
#include <QSet>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class SecretClipboard;
class QVBoxLayout;

// An item's earlier passwords, newest first, each hidden until revealed, with a copy button
// that marks the copied card for 3 seconds. Reveals and the mark last one opening.
class PasswordHistorySheet : public QFrame {
    Q_OBJECT
public:
    static constexpr int kCopiedMarkMs = 3000;
    using TimeFormat = std::function<QString(qint64 ms)>;

    PasswordHistorySheet(QList<nlohmann::ordered_json> history, SecretClipboard &clipboard, TimeFormat format,
                         QWidget *context, QWidget *parent = nullptr);

    bool isRevealed(int index) const { return m_revealed.contains(index); }
    void toggleRevealed(int index);
    std::optional<int> copiedIndex() const { return m_copied; }
    void copy(int index);
    // The text a card shows for its password.
    QString shownPassword(int index) const;

private:
    void rebuild();

    QList<nlohmann::ordered_json> m_history;
    SecretClipboard &m_clipboard;
    TimeFormat m_format;
    QWidget *m_context;
    QSet<int> m_revealed;
    std::optional<int> m_copied;
    quint64 m_copyGeneration = 0;
    QVBoxLayout *m_list;
};
