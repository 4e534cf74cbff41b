#pragma once

#include <QFrame>

class QLabel;

// One row of a settings card: the coloured leading mark, title, optional subtitle and an
// optional trailing control. The row takes the keyboard focus; Enter or Space activates it.
class SettingsRow : public QFrame {
    Q_OBJECT
public:
    SettingsRow(const QString &icon, const QColor &color, const QString &title, const QString &subtitle,
                QWidget *trailing = nullptr, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QLabel *subtitleLabel() const { return m_subtitle; }

signals:
    void activated();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};
