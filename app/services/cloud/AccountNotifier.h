#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The signed-in account's label (an e-mail address, "iCloud Drive"), or nothing while signed
// out; the settings screen listens to it.
class AccountNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString> &value() const { return m_value; }
    void setValue(std::optional<QString> value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<QString> m_value;
};
