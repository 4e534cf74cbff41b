#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

// A rounded 56-high field box: a leading icon, a monospace text field and, for secrets, a
// show/hide button.
class PasswordFieldBox : public QFrame {
    Q_OBJECT
public:
    PasswordFieldBox(const QString &icon, bool secret, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *toggle() const { return m_toggle; }
    void setIcon(const QString &icon, const QColor &color);
    void setObscured(bool obscured);
    void setToggleTooltips(const QString &show, const QString &hide);

signals:
    void toggleRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refreshToggle();

    QLabel *m_icon;
    QLineEdit *m_edit;
    QToolButton *m_toggle = nullptr;
    QString m_showTip, m_hideTip;
    bool m_obscured = true;
};
