#pragma once

#include <QFrame>

class QLabel;

// The card holding the recovery key in large monospace type; blurred until revealed.
class RecoveryKeyCard : public QFrame {
    Q_OBJECT
public:
    RecoveryKeyCard(const QString &key, QWidget *parent = nullptr);

    void setRevealed(bool revealed);
    void setHint(const QString &text);

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_key;
    QWidget *m_hintRow;
    QLabel *m_hint;
    bool m_revealed = false;
};
