#pragma once

#include "ui/SnackBar.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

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

    // `keepClear`, when given, is the control the user must reach next (a screen's main button):
    // the snack bar goes above it when it would cover it.
    void show(const QString &message, int durationMs = kDefaultDurationMs, const QWidget *keepClear = nullptr);
    // A message that tells of a success, a warning or a failure, in that tone's colours.
    void show(const QString &message, SnackBar::Tone tone, int durationMs = kDefaultDurationMs);
    void hideCurrent();
    // The message on screen, or an empty text.
    QString currentMessage() const;
    SnackBar *current() const;
    // Room kept free at the bottom of the area, such as the tab bar's.
    void setBottomInset(int inset);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showBar(const QString &message, SnackBar::Tone tone, int durationMs, const QWidget *keepClear);
    void place();
    // Where a bar of this size goes so that it leaves the control to keep clear free.
    QRect clearOf(QRect bar) const;

    QWidget *m_area;
    QPointer<SnackBar> m_current;
    QPointer<const QWidget> m_keepClear;
    QTimer m_timer;
    int m_bottomInset = 0;
};
