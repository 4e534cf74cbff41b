#pragma once

#include "ui/KitButton.h"

#include <QWidget>

class AppProviders;
class QLabel;
class RecoveryKeyCard;

// The animated warning sign above the recovery key; a red triangle when the animation is
// missing.
class RecoveryKeyWarningLottie : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryKeyWarningLottie(
        const QString &asset = QStringLiteral(":/assets/animations/recovery_key_warning.json"),
        QWidget *parent = nullptr);
    bool isAnimated() const { return m_animated; }

private:
    bool m_animated = false;
};

// Shows a new vault's recovery key once, blurred until tapped, lets the user copy it and
// completes the set-up only after an explicit confirmation.
class RecoveryKeyDisplayScreen : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryKeyDisplayScreen(AppProviders &providers, QWidget *parent = nullptr);

    bool revealed() const { return m_revealed; }
    QString shownKey() const { return m_key; }
    void reveal();
    void copyKey();
    void pressConfirm();
    KitButton *copyButton() const { return m_copyButton; }
    KitButton *confirmButton() const { return m_confirmButton; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void completeSetup();

    AppProviders &m_providers;
    QString m_key;
    bool m_revealed = false;
    bool m_completing = false;
    QLabel *m_title;
    QLabel *m_description;
    RecoveryKeyCard *m_card;
    KitButton *m_copyButton;
    KitButton *m_confirmButton;
};
