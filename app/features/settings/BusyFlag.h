#pragma once

#include "state/AuthNotifier.h"

#include <QPointer>

// Holds an action's busy flag while the action runs and clears it on every path, telling the
// owner's changed() both times. Given the access state, it also holds off the lifecycle lock
// meanwhile: a file dialog or a sign-in window taking the focus must not lock the vault.
template <typename Owner> class BusyFlag {
public:
    BusyFlag(QPointer<Owner> owner, bool &flag, AuthNotifier *lifecycle = nullptr)
        : m_owner(std::move(owner)), m_flag(flag), m_lifecycle(lifecycle)
    {
        m_flag = true;
        if (m_lifecycle)
            m_lifecycle->ignoreLifecycle = true;
        emit m_owner->changed();
    }
    ~BusyFlag()
    {
        if (m_lifecycle)
            m_lifecycle->ignoreLifecycle = false;
        if (m_owner) {
            m_flag = false;
            emit m_owner->changed();
        }
    }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;

private:
    QPointer<Owner> m_owner;
    bool &m_flag;
    QPointer<AuthNotifier> m_lifecycle;
};
