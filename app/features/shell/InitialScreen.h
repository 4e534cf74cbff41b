#pragma once

#include <QWidget>

class AuthNotifier;
class QLabel;
class KitButton;

// The screen before the first check has read the keychain: a progress indicator, or the
// reason and a retry when the keychain could not be read.
class InitialScreen : public QWidget {
    Q_OBJECT
public:
    explicit InitialScreen(AuthNotifier &auth, QWidget *parent = nullptr);

private:
    void refresh();

    AuthNotifier &m_auth;
    QWidget *m_busy;
    QLabel *m_message;
    KitButton *m_retry;
};
