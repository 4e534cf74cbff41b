#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;
class QWidget;

// Short messages at the bottom of one widget (the root view); a new one replaces the old.
class SnackBarHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 3000;

    explicit SnackBarHost(QWidget *area);

    static SnackBarHost *of(const QWidget *widget);

    void show(const QString &message, int durationMs = kDefaultDurationMs);
    void hideCurrent();
    // The message on screen, or an empty text.
    QString currentMessage() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_area;
    QPointer<QLabel> m_current;
    QTimer m_timer;
};
