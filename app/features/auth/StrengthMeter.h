#pragma once

#include <QWidget>

class QLabel;

// A rounded bar filled to the password's strength, with the label beside it.
class StrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit StrengthMeter(QWidget *parent = nullptr);

    // 0 weak, 1 fair, 2 good, 3 strong.
    void setStrength(int strength, const QString &label);
    QLabel *label() const { return m_label; }
    int strength() const { return m_strength; }
    static QColor colorFor(int strength);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_bar;
    QLabel *m_label;
    int m_strength = 0;
};
