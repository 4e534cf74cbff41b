#include "core/sql/SqlCipherFormat.h"

#include "core/crypto/SecureBytes.h"

#include <QStringList>
#include <sqlite3.h>

namespace {

QStringList formatPragmas(const QString &prefix, const SqlCipherFormat &format)
{
    return {QStringLiteral("PRAGMA %1cipher_page_size = %2").arg(prefix).arg(format.pageSize),
            QStringLiteral("PRAGMA %1kdf_iter = %2").arg(prefix).arg(format.kdfIterations)};
}

} // namespace

int SqlCipherKeying::key(sqlite3 *db, const QString &passphrase, const SqlCipherFormat &format)
{
    // Built in place (reserved once, so never moved) and wiped, as is the passphrase's UTF-8.
    QByteArray secret = passphrase.toUtf8();
    QByteArray statement;
    // The opening text and the closing quote take 15 bytes, and each passphrase byte takes at most
    // two, so 2n + 20 always suffices. append therefore never moves to a fresh buffer that would
    // leave an unwiped old one behind.
    statement.reserve(2 * secret.size() + 20);
    statement.append("PRAGMA key = '");
    for (const char c : std::as_const(secret)) {
        statement.append(c);
        // A doubled quote stays inside the SQL string: it's becomes 'it''s'.
        if (c == '\'')
            statement.append(c);
    }
    statement.append('\'');
    SecureBytes::wipe(secret);
    const int keyed = sqlite3_exec(db, statement.constData(), nullptr, nullptr, nullptr);
    SecureBytes::wipe(statement);
    if (keyed != SQLITE_OK)
        return keyed;
    // Runs only after the key has succeeded, since the format must follow the key.
    for (const QString &pragma : formatPragmas(QString(), format)) {
        const int result = sqlite3_exec(db, pragma.toUtf8().constData(), nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            return result;
    }
    return SQLITE_OK;
}

QStringList SqlCipherKeying::attachedFormat(const QString &schema, const SqlCipherFormat &format)
{
    return formatPragmas(schema + QLatin1Char('.'), format);
}

QString SqlCipherKeying::keyPragma(const QString &passphrase)
{
    QString quoted = passphrase;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("PRAGMA key = '") + quoted + QLatin1Char('\'');
}
