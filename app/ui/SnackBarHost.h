#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class SnackBar;
class QWidget;

// Short messages at the bottom of one widget (the root view); a new one replaces the old.
class SnackBarHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 3000;
    // The gap between a snack bar and the bottom edge (or what lies over it).
    static constexpr int kBottomGap = 16;

    explicit SnackBarHost(QWidget *area);

    static SnackBarHost *of(const QWidget *widget);

    void show(const QString &message, int durationMs = kDefaultDurationMs);
    void hideCurrent();
    // The message on screen, or an empty text.
    QString currentMessage() const;
    SnackBar *current() const;
    // Room kept free at the bottom of the area, such as the tab bar's.
    void setBottomInset(int inset);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_area;
    QPointer<SnackBar> m_current;
    QTimer m_timer;
    int m_bottomInset = 0;
};
