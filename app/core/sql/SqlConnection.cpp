/*
 * Wraps one sqlite3 handle: open creates it, prepare and bind turn SQL and QVariant arguments into
 * a statement, and execute, query, forEachRow and executeMany step that statement to the end. Each
 * of them finalizes the statement through StatementGuard, even when check throws. Every SQLite
 * result passes through check, which turns an error code into SqlError with the connection's
 * message. Statements need an open handle, so after close requireOpen throws SQLITE_MISUSE, and
 * key must run before anything reads the file.
 */
#include "core/sql/SqlConnection.h"

#include "core/OwnerOnlyFiles.h"
#include "core/crypto/SecureBytes.h"
#include "core/sql/SqlError.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

struct StatementGuard {
    sqlite3_stmt *statement;
    // Finalizing runs on every exit, including an exception from bind or check; finalizing a null
    // statement does nothing.
    ~StatementGuard() { sqlite3_finalize(statement); }
};

} // namespace

std::unique_ptr<SqlConnection> SqlConnection::open(const QString &path)
{
    // Every database here holds vault data. A new file is made owner-only before SQLite writes
    // to it (SQLite would make it readable by all), an older one is made so; its journals take
    // its mode. A file whose mode cannot change (a read-only mount) is still opened.
    if (QFileInfo::exists(path))
        (void)OwnerOnlyFiles::restrictFile(path);
    else if (!OwnerOnlyFiles::makeFile(path))
        throw SqlError(SQLITE_CANTOPEN, "unable to open database file");
    sqlite3 *db = nullptr;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // A failed open normally still hands back a handle that carries the message; without one,
        // the code's generic text is used. Closing a null handle does nothing.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        throw SqlError(result, message);
    }
    // Errors then carry extended codes, such as the specific I/O error, into SqlError.
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SqlConnection>(new SqlConnection(db));
}

SqlConnection::~SqlConnection()
{
    close();
}

void SqlConnection::close()
{
    if (!m_db)
        return;
    sqlite3 *db = m_db;
    // m_db is cleared first, so after a throw below the object counts as closed and a second close
    // or the destructor does nothing.
    m_db = nullptr;
    const int result = sqlite3_close(db);
    if (result != SQLITE_OK) {
        // sqlite3_close fails with SQLITE_BUSY while statements are still unfinalized; close_v2
        // then defers the release until they are finalized.
        sqlite3_close_v2(db);
        throw SqlError(result, sqlite3_errstr(result));
    }
}

void SqlConnection::requireOpen() const
{
    if (!m_db)
        throw SqlError(SQLITE_MISUSE, "The database is closed");
}

void SqlConnection::check(int result)
{
    // SQLITE_DONE and SQLITE_ROW are the normal ends of a step, not errors.
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw SqlError(result, sqlite3_errmsg(m_db));
}

sqlite3_stmt *SqlConnection::prepare(const QByteArray &sql)
{
    requireOpen();
    sqlite3_stmt *statement = nullptr;
    const int result = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &statement, nullptr);
    if (result != SQLITE_OK) {
        // A failed prepare may still leave a statement that has to be released.
        sqlite3_finalize(statement);
        throw SqlError(result, sqlite3_errmsg(m_db));
    }
    return statement;
}

void SqlConnection::bind(sqlite3_stmt *statement, const QVariantList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QVariant &value = arguments[i];
        int result = SQLITE_OK;
        if (value.isNull()) {
            // SQLite numbers its parameters from 1.
            result = sqlite3_bind_null(statement, i + 1);
        } else if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            // The UTF-8 copy dies at the end of this branch, so SQLite is told to take its own
            // copy.
            result = sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == qMetaTypeId<SqlUtf8Text>()) {
            // The argument outlives the statement's run, so SQLite may read it in place.
            const QByteArray &text = static_cast<const SqlUtf8Text *>(value.constData())->bytes;
            result = sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_STATIC);
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            result = sqlite3_bind_blob(statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Double) {
            result = sqlite3_bind_double(statement, i + 1, value.toDouble());
        } else {
            // Integers, booleans and any other type go through toLongLong; a value that does not
            // convert binds as 0.
            result = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        }
        check(result);
    }
}

void SqlConnection::execute(const QString &sql, const QVariantList &arguments)
{
    StatementGuard guard{prepare(sql.toUtf8())};
    bind(guard.statement, arguments);
    int result;
    // Any rows the statement returns are stepped through and dropped.
    while ((result = sqlite3_step(guard.statement)) == SQLITE_ROW) {
    }
    check(result);
}

void SqlConnection::executeSecret(QString &sql)
{
    QByteArray utf8 = sql.toUtf8();
    // Overwrites the caller's string and empties it, so the text is left only in utf8.
    std::fill(sql.begin(), sql.end(), QChar(u'\0'));
    sql.clear();
    sqlite3_stmt *statement = nullptr;
    try {
        statement = prepare(utf8);
    } catch (...) {
        // utf8 is wiped whether prepare succeeds or throws.
        SecureBytes::wipe(utf8);
        throw;
    }
    SecureBytes::wipe(utf8);
    StatementGuard guard{statement};
    int result;
    while ((result = sqlite3_step(guard.statement)) == SQLITE_ROW) {
    }
    check(result);
}

void SqlConnection::key(const QString &passphrase, const SqlCipherFormat &format)
{
    requireOpen();
    check(SqlCipherKeying::key(m_db, passphrase, format));
}

QList<SqlConnection::Row> SqlConnection::query(const QString &sql, const QVariantList &arguments)
{
    StatementGuard guard{prepare(sql.toUtf8())};
    bind(guard.statement, arguments);
    QList<Row> rows;
    const int columns = sqlite3_column_count(guard.statement);
    int result;
    while ((result = sqlite3_step(guard.statement)) == SQLITE_ROW) {
        Row row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(guard.statement, c)) {
            case SQLITE_NULL:
                row << QVariant();
                break;
            case SQLITE_INTEGER:
                row << QVariant::fromValue<qint64>(sqlite3_column_int64(guard.statement, c));
                break;
            case SQLITE_FLOAT:
                row << sqlite3_column_double(guard.statement, c);
                break;
            case SQLITE_BLOB:
                // Copies the BLOB's bytes into a QByteArray of their own before the next step.
                row << QByteArray(static_cast<const char *>(sqlite3_column_blob(guard.statement, c)),
                                  sqlite3_column_bytes(guard.statement, c));
                break;
            default:
                // The default case is SQLITE_TEXT, read as UTF-8 with its byte length.
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(guard.statement, c)),
                                         sqlite3_column_bytes(guard.statement, c));
            }
        }
        rows << row;
    }
    check(result);
    return rows;
}

QByteArrayView SqlRowView::text(int column) const
{
    // The text is asked for before its length, as SQLite requires for a converted value.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // sqlite3_column_text gives null for a NULL column, which becomes an empty view.
    return text ? QByteArrayView(text, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

void SqlConnection::forEachRow(const QString &sql, const QVariantList &arguments,
                               const std::function<void(const SqlRowView &)> &visit)
{
    StatementGuard guard{prepare(sql.toUtf8())};
    bind(guard.statement, arguments);
    // One view serves the whole run: it reads the statement's current row, so each call of visit
    // sees the row just stepped.
    const SqlRowView row(guard.statement);
    int result;
    while ((result = sqlite3_step(guard.statement)) == SQLITE_ROW)
        visit(row);
    check(result);
}

void SqlConnection::executeMany(const QString &sql, const QList<QVariantList> &rows)
{
    StatementGuard guard{prepare(sql.toUtf8())};
    for (const QVariantList &arguments : rows) {
        bind(guard.statement, arguments);
        int result;
        while ((result = sqlite3_step(guard.statement)) == SQLITE_ROW) {
        }
        check(result);
        // Reset lets the statement run again; clearing the bindings turns any parameter the next
        // row leaves out into NULL instead of the previous row's value.
        sqlite3_reset(guard.statement);
        sqlite3_clear_bindings(guard.statement);
    }
}

int SqlConnection::userVersion()
{
    const auto rows = query(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : rows.first().value(0).toInt();
}

void SqlConnection::rollBackQuietly() noexcept
{
    // Swallows every exception, because the caller rethrows the failure that led here.
    try {
        execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}
