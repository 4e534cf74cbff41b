#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QTimer;
class QPropertyAnimation;

// The toast card: icon, message and an optional countdown badge; it slides down and fades in
// on appearing, and a vertical swipe removes it.
class DrennToastWidget : public QWidget {
    Q_OBJECT
public:
    DrennToastWidget(const QString &icon, const QString &message, std::optional<int> countdownSeconds,
                     QWidget *parent = nullptr);

    QString message() const { return m_message; }
    void startEntrance(const QRect &target);

signals:
    void swiped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_message;
    std::optional<QPoint> m_pressAt;
};

// One toast at a time, on the overlay of the window; a new one replaces the old at once and
// each stays 3 seconds. Without an overlay it falls back to a plain snack bar.
class DrennToast {
public:
    static constexpr int kDurationMs = 3000;
    // Tests shorten the stay; the product always uses kDurationMs.
    static void setDurationMs(int ms) { s_durationMs = ms; }

    static void show(const QWidget *context, const QString &icon, const QString &message,
                     std::optional<int> countdownSeconds = std::nullopt);
    // The toast on screen, or none.
    static DrennToastWidget *current();
    static void dismissCurrent();

private:
    static void removeIfCurrent(DrennToastWidget *entry);

    static inline QPointer<DrennToastWidget> s_currentEntry;
    static inline QPointer<QTimer> s_dismissTimer;
    static inline int s_durationMs = kDurationMs;
};
