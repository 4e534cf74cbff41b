#pragma once

#include "SoakInput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <random>

class SoakProgram;

// The random walk through the window: from the seed alone it chooses, one at a time, a mouse
// click on a widget, menu action or list row that a user can reach now, a wheel turn, a key
// (Tab, Return, Escape, Page Up, Page Down, Space) or a few typed characters; it answers file
// dialogs, password prompts and the lock screen. After every event the program's UI thread must
// answer within the hang limit. The set-up items must outlive the walk, so it never confirms a
// deletion: no click whose point shows a delete button or action (a dialog may lie over the
// widget aimed at), and no Return, Space or text while one is in reach.
class SoakWalk {
public:
    struct Paths {
        QString backupFile; // what an open dialog is given
        QString savedFile;  // where a save dialog writes
        QString walkLog;    // every event sent, with what it aimed at, one a line
    };
    static constexpr int kHangLimitMs = 5000;

    SoakWalk(SoakProgram &program, std::uint64_t seed, Paths paths, QStringList dangerLabels);

    // Walks until the deadline; false (and why) on a hang or an ended program.
    bool walk(qint64 durationMs, QString *why);
    // Clicks the reachable target whose text or object name is given, with the real mouse.
    bool clickTarget(const QString &textOrName, QString *why);
    // Turns the wheel over the largest scrolled view that can be reached.
    bool scrollTowards(SoakInput::Wheel direction);

    const QMap<QString, int> &events() const { return m_events; }
    const QSet<QString> &screensReached() const { return m_screens; }

private:
    bool step(QString *why);
    // One event chosen at random; false when the input could not be sent.
    bool randomEvent(const QJsonObject &targets, bool locked);
    bool clickSomewhere(const QJsonObject &targets);
    bool wheelSomewhere(const QJsonObject &targets);
    bool pressSomeKey(const QJsonObject &targets, bool entryAllowed);
    bool typeSomething(const QJsonObject &targets);
    bool answerPasswordPrompt();
    bool unlock();
    bool settle(QString *why);
    QString hangReport();
    quint64 next() { return m_random(); }
    int below(int n) { return n <= 0 ? 0 : int(m_random() % quint64(n)); }
    bool chance(int percent) { return below(100) < percent; }
    bool isDanger(const QJsonObject &target) const;
    // Counts the event and writes it, with what it aimed at, to the walk's log.
    void note(const QString &kind, const QString &detail = QString());

    SoakProgram &m_program;
    std::mt19937_64 m_random;
    Paths m_paths;
    QSet<QString> m_dangerLabels;
    SoakInput m_input;
    QFile m_log;
    QElapsedTimer m_clock;
    QStringList m_lastViews;
    QMap<QString, int> m_events;
    QSet<QString> m_screens;
};
