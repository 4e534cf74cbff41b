#pragma once

#include "models/PasskeyCredential.h"

#include <QFrame>
#include <QPointer>
#include <optional>

class AppLocalizations;
class QPushButton;
class SecretClipboard;

// An item's software passkey, or the offer to create one. It copies the public key, proves the
// passkey with a test assertion (which raises its sign count) and removes it; the editor
// stores any change with its next save.
class PasskeyCardWidget : public QFrame {
    Q_OBJECT
public:
    PasskeyCardWidget(std::optional<PasskeyCredential> passkey, SecretClipboard &clipboard,
                      const AppLocalizations *localizations, QWidget *parent = nullptr);

    // "first 10 … last 8" for ids longer than 20 characters.
    static QString shortCredentialId(const QString &id);
    bool isTesting() const { return m_isTesting; }
    QPushButton *testButton() const { return m_test; }

    void testSignature();
    void copyPublicKey();

signals:
    void createRequested();
    void updated(const PasskeyCredential &passkey);
    void removeRequested();

private:
    std::optional<PasskeyCredential> m_passkey;
    SecretClipboard &m_clipboard;
    bool m_isTesting = false;
    QPushButton *m_test = nullptr;
};
