#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

class Clock;
class SecretClipboard;

// The current one-time code of a seed with a countdown ring of the 30-second step; a click on
// the code copies it. The code is fetched again whenever the step of the clock differs from the
// step of the code shown, so a stalled event loop never leaves an old code on screen.
class TotpCodeWidget : public QFrame {
    Q_OBJECT
public:
    static constexpr int kTickMs = 500;
    static constexpr int kCopiedMarkMs = 2000;
    static inline const QString kPlaceholder = QStringLiteral("------");

    TotpCodeWidget(const QString &secret, const QString &label, const Clock &clock, SecretClipboard &clipboard,
                   QWidget *parent = nullptr);

    void setSecret(const QString &secret);
    QString code() const { return m_code; }
    int remainingSeconds() const { return m_remainingSeconds; }
    bool isCopied() const { return m_copied; }
    // The ring's colour for the seconds left.
    static QColor urgencyColor(int remainingSeconds);

    void tick();
    void copyCode();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateCode();
    qint64 stepNow() const;

    QString m_secret;
    QString m_label;
    const Clock &m_clock;
    SecretClipboard &m_clipboard;
    QTimer m_timer;
    QString m_code = kPlaceholder;
    qint64 m_codeStep = -1;
    int m_remainingSeconds = 30;
    double m_progress = 1.0;
    bool m_copied = false;
    QRect m_codeBox;
};
