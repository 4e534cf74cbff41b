#pragma once

#include "features/auth/AuthScreenModel.h"

#include "ui/KitButton.h"

#include <QWidget>

class AppProviders;
class FormErrorLine;
class GlowContainer;
class LanguageButton;
class PasswordFieldBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class StrengthMeter;

// The master-password screen: creates the master password of a new vault, or unlocks the
// vault with it or with biometrics. Its state and actions live in AuthScreenModel.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(AppProviders &providers, QWidget *parent = nullptr);
    ~AuthScreen() override;

    AuthScreenModel &model() { return *m_model; }
    PasswordFieldBox *passwordField() const { return m_password; }
    // Only while a master password is being created; null on the unlock screen.
    PasswordFieldBox *confirmField() const { return m_confirm; }
    KitButton *mainButton() const { return m_mainButton; }
    KitButton *biometricButton() const { return m_biometricButton; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    // The language and theme buttons above the form.
    QHBoxLayout *buildTopBar(QWidget *background);
    // The password field with its strength meter, and the confirmation while creating.
    void addPasswordFields(QVBoxLayout *form, bool create);
    // The main button, the biometric button with its hint, the forgot-password link.
    void addButtons(QVBoxLayout *form, bool create);
    void refresh();
    void retranslate();
    void submit();
    void chooseLanguage(const QString &code);
    void toggleTheme();
    void openForgotPassword();
    QCoro::Task<std::optional<bool>> askWeakPassword();
    bool passwordsMatch() const;
    QList<PasswordFieldBox *> fields() const;

    AppProviders &m_providers;
    AuthScreenModel *m_model;
    LanguageButton *m_language = nullptr;
    QToolButton *m_theme = nullptr;
    QLabel *m_passwordLabel = nullptr;
    PasswordFieldBox *m_password = nullptr;
    StrengthMeter *m_strength = nullptr;
    QLabel *m_confirmLabel = nullptr;
    PasswordFieldBox *m_confirm = nullptr;
    FormErrorLine *m_error = nullptr;
    KitButton *m_mainButton = nullptr;
    GlowContainer *m_mainGlow = nullptr;
    KitButton *m_biometricButton = nullptr;
    QLabel *m_biometricHint = nullptr; // "touch the reader" while a fingerprint check waits
    KitButton *m_forgotButton = nullptr;
    QLabel *m_warning = nullptr;
    bool m_started = false;
};
