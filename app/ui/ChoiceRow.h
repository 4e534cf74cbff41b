#pragma once

#include <QAbstractButton>

class QLabel;

// One option of a choice dialog: a radio mark, a 12-pixel gap and the option's label, which
// wraps rather than being cut. Clicked like a button (mouse, Space, Enter).
class ChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceRow(const QString &label, bool selected, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    QLabel *label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_selected;
    QLabel *m_mark;
    QLabel *m_label;
};
