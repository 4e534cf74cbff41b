#pragma once

#include "core/async/SharedTask.h"
#include "core/crypto/SecureBytes.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>
#include <memory>
#include <optional>

// Reads the keychain entries that QtKeychain stores in the Secret Service straight over D-Bus:
// a search by the entry's attributes, then its secret through an encrypted session of our own
// (SecretSessionCipher). It is the fast road for reads: QtKeychain's road loads libsecret and
// opens a session whose key exchange alone costs several milliseconds, which start-up would
// otherwise pay before its first screen. Writes and removals stay with QtKeychain, and every
// answer this road cannot give for certain is left to it.
class SecretServiceReader {
public:
    struct Answer {
        enum class Kind {
            found,
            absent,  // no entry in any collection, open or locked
            unknown, // locked, unreachable or unreadable here: ask QtKeychain
        };
        Kind kind = Kind::unknown;
        QString text;
    };

    explicit SecretServiceReader(QDBusConnection bus = QDBusConnection::sessionBus());
    ~SecretServiceReader();
    SecretServiceReader(SecretServiceReader &&) noexcept;
    SecretServiceReader &operator=(SecretServiceReader &&) noexcept;

    // The entry that QtKeychain writes for `key` under `service` (a text entry).
    QCoro::Task<Answer> read(QString service, QString key);

private:
    struct Session;
    // What GetSecrets gave for one item.
    struct Fetched {
        enum class Outcome {
            answered,   // plain holds the secret, or nothing when the reply lacked it
            refused,    // an error: the service may have dropped the session (a restart)
            unreadable, // a reply of another shape
        };
        Outcome outcome = Outcome::refused;
        std::optional<SecureBytes> plain;
    };
    QCoro::Task<Fetched> fetchSecret(QDBusObjectPath item, const Session &current);
    QCoro::Task<std::shared_ptr<Session>> session();
    // Opens a session and keeps it when it opened.
    QCoro::Task<std::shared_ptr<Session>> openAndKeepSession();
    QCoro::Task<std::shared_ptr<Session>> openSession();

    QDBusConnection m_bus;
    std::shared_ptr<Session> m_session;
    SharedTask<std::shared_ptr<Session>> m_opening; // the opening that concurrent reads wait for
};
