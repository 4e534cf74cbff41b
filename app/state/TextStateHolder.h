#pragma once

#include <QObject>
#include <QString>

// A plain shared text value with a change signal (the vault list's tag filter and sort order).
class TextStateHolder : public QObject {
    Q_OBJECT
public:
    explicit TextStateHolder(QString initial, QObject *parent = nullptr) : QObject(parent), m_state(std::move(initial))
    {
    }

    const QString &state() const { return m_state; }
    void setState(const QString &value)
    {
        if (value == m_state)
            return;
        m_state = value;
        emit stateChanged(m_state);
    }

signals:
    void stateChanged(const QString &value);

private:
    QString m_state;
};
