/*
 * Reads one QtKeychain text entry from the Secret Service over D-Bus. read() searches by the
 * entry's attributes, takes the first unlocked item and fetches its secret through a session from
 * session(). session() hands back the kept session or joins one shared opening, and
 * openAndKeepSession() stores a session only when it opened. fetchSecret() sorts the GetSecrets
 * reply into answered, refused or unreadable. read() drops a refused session and tries once more
 * with a new one, and every case it cannot settle leaves the answer unknown.
 */
#include "platform/SecretServiceReader.h"

#include "platform/DBusMethodCall.h"
#include "platform/SecretServiceNames.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/SecretSessionCipher.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>

namespace {

// The key exchange OpenSession is asked for. An error reply to it makes openSession() give no
// session.
const QString kAlgorithm = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
using Attributes = QMap<QString, QString>;

// Every call in this file goes to the same service object and interface; only the method and its
// arguments differ.
QDBusMessage serviceCall(const QString &method, const QVariantList &arguments)
{
    return dbusMethodCall(kSecretService, kSecretServicePath, kSecretServiceInterface, method, arguments);
}

} // namespace

// The session's object path on the service, with the cipher that holds the keys agreed for it.
struct SecretServiceReader::Session {
    QDBusObjectPath path;
    SecretSessionCipher cipher;
};

SecretServiceReader::SecretServiceReader(QDBusConnection bus) : m_bus(std::move(bus))
{
    // The function-local static registers the string map once per process, so the attributes given
    // to SearchItems can be marshalled as a{ss}.
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    (void)registered;
}

SecretServiceReader::~SecretServiceReader() = default;
SecretServiceReader::SecretServiceReader(SecretServiceReader &&) noexcept = default;
SecretServiceReader &SecretServiceReader::operator=(SecretServiceReader &&) noexcept = default;

// Making the cipher may throw CryptoError, which gives a null session instead of an exception. The
// reply carries the service's public value in a variant, then the session path. The path is set
// only after agree() succeeds, so any session returned here has both its keys and its path.
QCoro::Task<std::shared_ptr<SecretServiceReader::Session>> SecretServiceReader::openSession()
{
    std::shared_ptr<Session> opened;
    try {
        opened = std::make_shared<Session>();
    } catch (const CryptoError &) {
        co_return std::shared_ptr<Session>();
    }
    QDBusPendingCall pending = m_bus.asyncCall(serviceCall(
        QStringLiteral("OpenSession"), {kAlgorithm, QVariant::fromValue(QDBusVariant(opened->cipher.publicValue()))}));
    co_await pending;
    QDBusPendingReply<QDBusVariant, QDBusObjectPath> reply = pending;
    if (reply.isError())
        co_return std::shared_ptr<Session>();
    const QByteArray peer = reply.argumentAt<0>().variant().toByteArray();
    if (!opened->cipher.agree(peer))
        co_return std::shared_ptr<Session>();
    opened->path = reply.argumentAt<1>();
    co_return opened;
}

QCoro::Task<std::shared_ptr<SecretServiceReader::Session>> SecretServiceReader::session()
{
    // The kept session lasts until read() resets it after a fetch that did not answer; the next
    // call then opens a new one.
    if (m_session) {
        std::shared_ptr<Session> known = m_session;
        co_return known;
    }
    // Reads that start together share one key exchange.
    const SharedTask<std::shared_ptr<Session>>::Start open = [this] { return openAndKeepSession(); };
    std::shared_ptr<Session> shared = co_await m_opening.join(open);
    co_return shared;
}

QCoro::Task<std::shared_ptr<SecretServiceReader::Session>> SecretServiceReader::openAndKeepSession()
{
    std::shared_ptr<Session> opened = co_await openSession();
    // A failed opening leaves m_session empty, so the next session() call opens again instead of
    // keeping the failure.
    if (opened)
        m_session = opened;
    co_return opened;
}

// Asks for the one item in the given session. An error message gives refused and a reply of
// another signature gives unreadable. Otherwise the result is answered, and plain holds the
// decrypted value only when the map has an entry for this item in this session.
QCoro::Task<SecretServiceReader::Fetched> SecretServiceReader::fetchSecret(QDBusObjectPath item, const Session &current)
{
    Fetched fetched;
    QDBusPendingCall secrets =
        m_bus.asyncCall(serviceCall(QStringLiteral("GetSecrets"), {QVariant::fromValue(QList<QDBusObjectPath>{item}),
                                                                   QVariant::fromValue(current.path)}));
    co_await secrets;
    const QDBusMessage reply = secrets.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        fetched.outcome = Fetched::Outcome::refused;
        co_return fetched;
    }
    if (reply.signature() != QLatin1String("a{o(oayays)}")) {
        // A reply of another shape is not read at all.
        fetched.outcome = Fetched::Outcome::unreadable;
        co_return fetched;
    }
    fetched.outcome = Fetched::Outcome::answered;
    // a{o(oayays)}: per item its session, the IV, the encrypted value and its content type.
    const QDBusArgument map = reply.arguments().constFirst().value<QDBusArgument>();
    // Each entry is read in full, even one that is skipped, so the argument stays in step with the
    // map up to endMap().
    map.beginMap();
    while (!map.atEnd()) {
        QDBusObjectPath path;
        QDBusObjectPath sessionPath;
        QByteArray parameters;
        QByteArray value;
        QString contentType;
        map.beginMapEntry();
        map >> path;
        map.beginStructure();
        map >> sessionPath >> parameters >> value >> contentType;
        map.endStructure();
        map.endMapEntry();
        // An entry for another item or another session is passed over. With no match, answered
        // comes back with plain empty, and read() then gives unknown.
        if (path == item && sessionPath == current.path)
            fetched.plain = current.cipher.decrypt(parameters, value);
    }
    map.endMap();
    co_return fetched;
}

QCoro::Task<SecretServiceReader::Answer> SecretServiceReader::read(QString service, QString key)
{
    Answer answer;
    // Without a bus the answer stays unknown, and the caller falls back to QtKeychain.
    if (!m_bus.isConnected())
        co_return answer;
    // QtKeychain's attributes of an entry (its libsecret form). Its schema name is left out of
    // the search, so that this finds at least every entry that QtKeychain would find.
    const Attributes attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
    QDBusPendingCall search =
        m_bus.asyncCall(serviceCall(QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)}));
    co_await search;
    // SearchItems replies with the unlocked items first and the locked ones second.
    QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found = search;
    if (found.isError())
        co_return answer;
    const QList<QDBusObjectPath> unlocked = found.argumentAt<0>();
    const QList<QDBusObjectPath> locked = found.argumentAt<1>();
    // No unlocked and no locked match gives absent; only locked matches leave the answer unknown.
    if (unlocked.isEmpty()) {
        // An entry in a locked collection is there, only hidden: QtKeychain's road asks for
        // the unlock.
        if (locked.isEmpty())
            answer.kind = Answer::Kind::absent;
        co_return answer;
    }
    // With several unlocked matches, only the first is read.
    const QDBusObjectPath item = unlocked.first();

    // A service that restarted knows no session of the one before: the read opens another and
    // asks once more.
    std::optional<SecureBytes> plain;
    // Two attempts at most. For example, attempt 0 is refused with the kept session, which is
    // dropped; attempt 1 opens a new session. If that is refused too, plain stays empty and the
    // answer is unknown.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::shared_ptr<Session> current = co_await session();
        if (!current)
            co_return answer;
        Fetched fetched = co_await fetchSecret(item, *current);
        if (fetched.outcome == Fetched::Outcome::answered) {
            plain = std::move(fetched.plain);
            break;
        }
        // Only the failed session is dropped: while this fetch waited, another read may already
        // have replaced m_session with a newer one.
        if (m_session == current)
            m_session.reset();
        // Unlike a refusal, an unreadable reply ends the read without a second attempt.
        if (fetched.outcome == Fetched::Outcome::unreadable)
            co_return answer;
    }
    if (!plain)
        co_return answer;
    answer.kind = Answer::Kind::found;
    // The secret bytes are decoded as UTF-8 into the answer's text.
    answer.text = QString::fromUtf8(plain->constData(), plain->size());
    co_return answer;
}
