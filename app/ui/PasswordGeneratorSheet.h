#pragma once

#include <QFrame>
#include <optional>

class BreakAnywhereText;
class Clock;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

// The password generator's view: a fresh password on every change of length or classes, Use
// (ignored within 500 ms of the last accepted use) and, when offered, a create-item button.
class PasswordGeneratorSheet : public QFrame {
    Q_OBJECT
public:
    static constexpr int kUseGuardMs = 500;

    PasswordGeneratorSheet(const Clock &clock, bool offersCreateItem, QWidget *parent = nullptr);

    QString password() const { return m_password; }
    int length() const { return m_length; }
    void setLength(int length);
    void setClasses(bool upperCase, bool digits, bool symbols);
    void generate();
    void pressUse();

    QSlider *slider() const { return m_slider; }
    BreakAnywhereText *shownPassword() const { return m_shown; }
    QPushButton *useButton() const { return m_use; }
    QPushButton *createItemButton() const { return m_createItem; }

signals:
    void used(const QString &password);
    void createItemRequested(const QString &password);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    const Clock &m_clock;
    int m_length = 16;
    bool m_upperCase = true;
    bool m_digits = true;
    bool m_symbols = true;
    QString m_password;
    std::optional<qint64> m_lastUseMs;

    QLabel *m_title;
    BreakAnywhereText *m_shown;
    QPushButton *m_refresh;
    QLabel *m_lengthLabel;
    QSlider *m_slider;
    QCheckBox *m_switches[3];
    QPushButton *m_use;
    QPushButton *m_createItem = nullptr;
};
