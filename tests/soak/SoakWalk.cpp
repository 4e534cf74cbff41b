#include "SoakWalk.h"

#include "SoakProgram.h"
#include "SoakVault.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

QStringList viewsOf(const QJsonObject &targets)
{
    QStringList views;
    for (const QJsonValue &view : targets.value(QStringLiteral("views")).toArray())
        views << view.toString();
    return views;
}

// A target as the walk's log names it: class, object name and text.
QString describeTarget(const QJsonObject &target)
{
    return QStringLiteral("%1 '%2' \"%3\"")
        .arg(target.value(QStringLiteral("class")).toString(), target.value(QStringLiteral("name")).toString(),
             target.value(QStringLiteral("text")).toString());
}

QPoint centreOf(const QJsonObject &target)
{
    return {target.value(QStringLiteral("x")).toInt() + target.value(QStringLiteral("w")).toInt() / 2,
            target.value(QStringLiteral("y")).toInt() + target.value(QStringLiteral("h")).toInt() / 2};
}

void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

} // namespace

SoakWalk::SoakWalk(SoakProgram &program, std::uint64_t seed, Paths paths, QStringList dangerLabels)
    : m_program(program), m_random(seed), m_paths(std::move(paths))
{
    m_clock.start();
    if (!m_paths.walkLog.isEmpty()) {
        m_log.setFileName(m_paths.walkLog);
        (void)m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
    for (const QString &label : dangerLabels)
        m_dangerLabels.insert(label.trimmed().toCaseFolded());
}

bool SoakWalk::isDanger(const QJsonObject &target) const
{
    // The last step of deleting an item: the set-up items must all stay.
    return m_dangerLabels.contains(target.value(QStringLiteral("text")).toString().trimmed().toCaseFolded()) ||
           target.value(QStringLiteral("name")).toString() == QLatin1String("delete");
}

void SoakWalk::note(const QString &kind, const QString &detail)
{
    ++m_events[kind];
    if (!m_log.isOpen())
        return;
    // The wall clock too, to meet the times the program writes into its store.
    QString line = QStringLiteral("%1 %2 ms [%3] %4")
                       .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm:ss.zzz")))
                       .arg(m_clock.elapsed())
                       .arg(m_lastViews.join(QLatin1Char(',')), kind);
    if (!detail.isEmpty())
        line += QStringLiteral(": ") + detail;
    m_log.write(line.toUtf8() + '\n');
    m_log.flush();
}

bool SoakWalk::settle(QString *why)
{
    // "sync" answers once the program has taken in what the X server sent it so far, so the next
    // look at the window sees what this event did.
    if (m_program.ask(QStringLiteral("sync"), kHangLimitMs))
        return true;
    *why = hangReport();
    return false;
}

QString SoakWalk::hangReport()
{
    if (!m_program.running())
        return QStringLiteral("the program ") + m_program.status();
    const QString stack = m_program.uiThreadStack();
    const qint64 late = m_program.answersWithin(60000);
    return QStringLiteral("the UI thread did not answer within %1 ms (a hang; %2); its stack then:\n%3")
        .arg(kHangLimitMs)
        .arg(late < 0 ? QStringLiteral("no answer a minute later")
                      : QStringLiteral("it answered %1 ms after the stack was taken").arg(late))
        .arg(stack);
}

bool SoakWalk::walk(qint64 durationMs, QString *why)
{
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 lastReport = 0;
    int steps = 0;
    if (m_log.isOpen()) {
        m_log.write(QByteArrayLiteral("the walk begins\n"));
        m_log.flush();
    }
    while (elapsed.elapsed() < durationMs) {
        if (!step(why))
            return false;
        ++steps;
        if (steps % 100 == 0)
            (void)m_program.ask(QStringLiteral("activate"), kHangLimitMs);
        if (elapsed.elapsed() - lastReport >= 60000) {
            lastReport = elapsed.elapsed();
            int total = 0;
            for (int count : m_events)
                total += count;
            std::printf("soak: %lld s, %d events, %lld screens reached\n", static_cast<long long>(lastReport / 1000),
                        total, static_cast<long long>(m_screens.size()));
            std::fflush(stdout);
        }
        pause(below(120));
    }
    return true;
}

bool SoakWalk::step(QString *why)
{
    const std::optional<QJsonObject> targets = m_program.targets();
    if (!targets) {
        *why = hangReport();
        return false;
    }
    const QStringList views = viewsOf(*targets);
    for (const QString &view : views)
        m_screens.insert(view);
    m_lastViews = views;
    m_lastViews.removeDuplicates();
    const QString scope = targets->value(QStringLiteral("scope")).toString();
    if (scope == QLatin1String("none")) {
        // The window is not shown (a transition): give it a moment.
        note(QStringLiteral("wait"));
        pause(200);
        return settle(why);
    }
    const bool locked =
        views.contains(QLatin1String("AuthScreen")) || views.contains(QLatin1String("ForgotPasswordScreen"));
    // The file dialog itself in reach, not a message box it raised.
    const bool fileDialog = scope == QLatin1String("modal") && views.value(0) == QLatin1String("QFileDialog");
    if (fileDialog && chance(60)) {
        const std::optional<QString> answer = m_program.okReply(
            QStringLiteral("file ") + m_paths.backupFile + QLatin1Char(' ') + m_paths.savedFile, kHangLimitMs);
        note(answer ? QStringLiteral("file dialog answered (") + *answer + ')' : QStringLiteral("file dialog gone"));
    } else if (views.contains(QLatin1String("AuthScreen")) && scope == QLatin1String("window") && chance(85)) {
        if (!unlock())
            return settle(why);
        note(QStringLiteral("unlock"));
    } else if (views.contains(QLatin1String("PasswordInputPage")) && scope == QLatin1String("window") && chance(50)) {
        answerPasswordPrompt();
        note(QStringLiteral("password prompt answered"));
    } else if (!randomEvent(*targets, locked)) {
        *why = QStringLiteral("the X server did not take the walk's input (xdotool failed)");
        return false;
    }
    return settle(why);
}

bool SoakWalk::unlock()
{
    if (!m_program.okReply(QStringLiteral("type 0 ") + QString::fromLatin1(SoakVault::kMasterPassword)))
        return false;
    if (!m_program.okReply(QStringLiteral("enter 0")))
        return false;
    // The key derivation runs while the UI thread keeps answering.
    for (int i = 0; i < 300; ++i) {
        const std::optional<QString> screens = m_program.okReply(QStringLiteral("screens"), kHangLimitMs);
        if (!screens || !screens->split(QLatin1Char(',')).contains(QLatin1String("AuthScreen")))
            return true;
        pause(200);
    }
    return true;
}

bool SoakWalk::answerPasswordPrompt()
{
    const QString password = QString::fromLatin1(SoakVault::kFilePassword);
    if (!m_program.okReply(QStringLiteral("type 0 ") + password))
        return false;
    if (m_program.okReply(QStringLiteral("type 1 ") + password))
        return bool(m_program.okReply(QStringLiteral("enter 1")));
    return bool(m_program.okReply(QStringLiteral("enter 0")));
}

bool SoakWalk::clickSomewhere(const QJsonObject &targets)
{
    QList<QJsonObject> choices;
    QList<int> weights;
    int total = 0;
    for (const QJsonValue &value : targets.value(QStringLiteral("items")).toArray()) {
        const QJsonObject target = value.toObject();
        if (isDanger(target))
            continue;
        const int weight = target.value(QStringLiteral("kind")).toString() == QLatin1String("widget") ? 1 : 3;
        choices << target;
        weights << weight;
        total += weight;
    }
    if (choices.isEmpty())
        return false;
    // A few tries: the point chosen inside a target may show another widget, such as a dialog
    // over the screen, and that one must not be the last step of a deletion either.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int pick = below(total);
        int index = 0;
        while (pick >= weights[index])
            pick -= weights[index++];
        const QJsonObject &target = choices[index];
        const int w = target.value(QStringLiteral("w")).toInt();
        const int h = target.value(QStringLiteral("h")).toInt();
        const QPoint at(target.value(QStringLiteral("x")).toInt() + w / 10 + below(qMax(1, w * 8 / 10)),
                        target.value(QStringLiteral("y")).toInt() + h / 10 + below(qMax(1, h * 8 / 10)));
        const std::optional<QString> reached =
            m_program.okReply(QStringLiteral("at %1 %2").arg(at.x()).arg(at.y()), kHangLimitMs);
        if (!reached)
            return false;
        const QJsonArray chain = QJsonDocument::fromJson(reached->toUtf8()).array();
        const bool dangerous =
            std::any_of(chain.begin(), chain.end(), [this](const QJsonValue &hit) { return isDanger(hit.toObject()); });
        const QString shown = chain.isEmpty() ? QStringLiteral("nothing") : describeTarget(chain.first().toObject());
        if (dangerous) {
            note(QStringLiteral("click held back"),
                 QStringLiteral("(%1,%2) in %3 shows %4").arg(at.x()).arg(at.y()).arg(describeTarget(target), shown));
            continue;
        }
        note(QStringLiteral("mouse click"),
             QStringLiteral("(%1,%2) in %3 shows %4").arg(at.x()).arg(at.y()).arg(describeTarget(target), shown));
        return m_input.click(at);
    }
    return false;
}

bool SoakWalk::wheelSomewhere(const QJsonObject &targets)
{
    const QJsonArray items = targets.value(QStringLiteral("items")).toArray();
    if (items.isEmpty())
        return false;
    const QJsonObject target = items.at(below(int(items.size()))).toObject();
    const SoakInput::Wheel direction = chance(50) ? SoakInput::Wheel::up : SoakInput::Wheel::down;
    const int notches = 1 + below(3);
    note(QStringLiteral("wheel"),
         QStringLiteral("%1 %2 over ").arg(direction == SoakInput::Wheel::up ? "up" : "down").arg(notches) +
             describeTarget(target));
    return m_input.wheel(centreOf(target), direction, notches);
}

bool SoakWalk::pressSomeKey(const QJsonObject &targets, bool entryAllowed)
{
    struct Key {
        const char *name;
        int weight;
        bool entry;
    };
    static const Key kKeys[] = {{"Tab", 30, false},   {"Return", 20, true}, {"Escape", 15, false},
                                {"Prior", 10, false}, {"Next", 10, false},  {"space", 10, true}};
    int total = 0;
    for (const Key &key : kKeys)
        total += (key.entry && !entryAllowed) ? 0 : key.weight;
    int pick = below(total);
    for (const Key &key : kKeys) {
        const int weight = (key.entry && !entryAllowed) ? 0 : key.weight;
        if (pick < weight) {
            note(QStringLiteral("key ") + QLatin1String(key.name),
                 QStringLiteral("focus ") + targets.value(QStringLiteral("focus")).toString());
            return m_input.key(QLatin1String(key.name));
        }
        pick -= weight;
    }
    return false;
}

bool SoakWalk::typeSomething(const QJsonObject &targets)
{
    static const QString kAlphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.@!");
    QString text;
    const int length = 1 + below(12);
    for (int i = 0; i < length; ++i)
        text += kAlphabet.at(below(int(kAlphabet.size())));
    note(QStringLiteral("typed text"),
         text + QStringLiteral(" (focus ") + targets.value(QStringLiteral("focus")).toString() + ')');
    return m_input.type(text);
}

bool SoakWalk::randomEvent(const QJsonObject &targets, bool locked)
{
    bool danger = false;
    for (const QJsonValue &value : targets.value(QStringLiteral("items")).toArray())
        danger = danger || isDanger(value.toObject());
    // Nothing that could confirm a deletion or enter a guessed password: no Return, Space or text.
    const bool entryAllowed = !danger && !locked;
    const int roll = below(100);
    if (roll < 45 && clickSomewhere(targets))
        return true;
    if (roll >= 45 && roll < 55 && wheelSomewhere(targets))
        return true;
    if (roll >= 90 && entryAllowed)
        return typeSomething(targets);
    // A click with nowhere safe to go, or a wheel with nothing under it, becomes a key.
    return pressSomeKey(targets, entryAllowed);
}

bool SoakWalk::clickTarget(const QString &textOrName, QString *why)
{
    const std::optional<QJsonObject> targets = m_program.targets();
    if (!targets) {
        *why = QStringLiteral("no answer to targets (") + m_program.status() + ')';
        return false;
    }
    for (const QJsonValue &value : targets->value(QStringLiteral("items")).toArray()) {
        const QJsonObject target = value.toObject();
        if (target.value(QStringLiteral("text")).toString() == textOrName ||
            target.value(QStringLiteral("name")).toString() == textOrName) {
            note(QStringLiteral("mouse click"), describeTarget(target));
            return m_input.click(centreOf(target));
        }
    }
    *why = QStringLiteral("nothing reachable called ") + textOrName;
    return false;
}

bool SoakWalk::scrollTowards(SoakInput::Wheel direction)
{
    const std::optional<QJsonObject> targets = m_program.targets();
    if (!targets)
        return false;
    // The view whose viewport is the largest scrolls.
    QJsonObject largest;
    qint64 area = 0;
    for (const QJsonValue &value : targets->value(QStringLiteral("items")).toArray()) {
        const QJsonObject target = value.toObject();
        const qint64 size =
            qint64(target.value(QStringLiteral("w")).toInt()) * target.value(QStringLiteral("h")).toInt();
        if (target.value(QStringLiteral("name")).toString() == QLatin1String("qt_scrollarea_viewport") && size > area) {
            largest = target;
            area = size;
        }
    }
    if (largest.isEmpty())
        return false;
    note(QStringLiteral("wheel"), QStringLiteral("3 over ") + describeTarget(largest));
    return m_input.wheel(centreOf(largest), direction, 3);
}
