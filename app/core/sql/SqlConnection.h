#pragma once

#include "core/sql/SqlCipherFormat.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

// Text that is UTF-8 already, for a TEXT column: it binds as it is, neither converted nor copied
// (a QString would be converted to UTF-8 and copied; a QByteArray binds as a BLOB).
struct SqlUtf8Text {
    QByteArray bytes;
};
Q_DECLARE_METATYPE(SqlUtf8Text)

// The current row of a statement being stepped, read in place: valid only until the next row.
class SqlRowView {
public:
    explicit SqlRowView(sqlite3_stmt *statement) : m_statement(statement) {}
    // The column as UTF-8 text (a BLOB's bytes as they are); empty for NULL.
    QByteArrayView text(int column) const;

private:
    sqlite3_stmt *m_statement;
};

// One SQLCipher connection with a synchronous interface. It is used only on the SQL worker
// thread (VaultDatabase sends every call there). Values bind as arguments, never spliced in;
// the arguments of a statement live until it has run, so that SqlUtf8Text is bound in place.
class SqlConnection {
public:
    using Row = QVariantList;

    // Opens (and creates) the file; throws SqlError.
    static std::unique_ptr<SqlConnection> open(const QString &path);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    void execute(const QString &sql, const QVariantList &arguments = {});
    // A statement that carries a secret: every copy of its text is wiped after use.
    void executeSecret(QString &sql);
    // Keys the connection and gives it the file's format (SqlCipherKeying::key); throws SqlError.
    void key(const QString &passphrase, const SqlCipherFormat &format);
    QList<Row> query(const QString &sql, const QVariantList &arguments = {});
    // The rows handed to visit one at a time as they are stepped, none of them converted or kept.
    void forEachRow(const QString &sql, const QVariantList &arguments,
                    const std::function<void(const SqlRowView &)> &visit);
    // The same statement once per row of arguments, prepared once.
    void executeMany(const QString &sql, const QList<QVariantList> &rows);
    int userVersion();
    // Runs work inside one immediate transaction: committed when it returns, rolled back when it
    // throws (the exception goes on to the caller).
    template <typename Work> auto transaction(Work &&work) -> decltype(work())
    {
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execute(QStringLiteral("COMMIT"));
            } else {
                auto result = work();
                execute(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            rollBackQuietly();
            throw;
        }
    }
    bool isOpen() const { return m_db != nullptr; }
    void close();

private:
    explicit SqlConnection(sqlite3 *db) : m_db(db) {}
    sqlite3_stmt *prepare(const QByteArray &sql);
    void bind(sqlite3_stmt *statement, const QVariantList &arguments);
    void check(int result);
    void requireOpen() const;
    // A failed rollback is not reported over the failure that asked for it.
    void rollBackQuietly() noexcept;

    sqlite3 *m_db = nullptr;
};
