#pragma once

#include <QMetaType>

// The application's top-level access state; the root view shows one screen per value.
enum class AuthState { initial, onboarding, firstLaunch, locked, showingRecoveryKey, unlocked };

Q_DECLARE_METATYPE(AuthState)
