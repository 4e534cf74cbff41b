#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One SQLCipher connection with a synchronous interface. It is used only on the SQL worker
// thread (VaultDatabase sends every call there). Values bind as arguments, never spliced in.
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
    QList<Row> query(const QString &sql, const QVariantList &arguments = {});
    // The same statement once per row of arguments, prepared once.
    void executeMany(const QString &sql, const QList<QVariantList> &rows);
    int userVersion();
    bool inTransaction() const;
    bool isOpen() const { return m_db != nullptr; }
    void close();

private:
    explicit SqlConnection(sqlite3 *db) : m_db(db) {}
    sqlite3_stmt *prepare(const QByteArray &sql);
    void bind(sqlite3_stmt *statement, const QVariantList &arguments);
    void check(int result);
    void requireOpen() const;

    sqlite3 *m_db = nullptr;
};
