#pragma once

#include "core/sql/SqlConnection.h"
#include "core/sql/SqlWorker.h"

#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// An open item database. Every statement and the close run on the SQL worker thread and are
// awaited; the calling thread never touches the connection.
class VaultDatabase {
public:
    using Row = SqlConnection::Row;

    static QCoro::Task<std::shared_ptr<VaultDatabase>> open(QString path);

    const QString &path() const { return m_path; }

    QCoro::Task<void> execute(QString sql, QVariantList arguments = {});
    QCoro::Task<void> executeSecret(QString sql);
    QCoro::Task<void> key(QString passphrase, SqlCipherFormat format);
    QCoro::Task<QList<Row>> query(QString sql, QVariantList arguments = {});
    QCoro::Task<int> userVersion();
    // The same statement for every row, in one transaction (rolled back on any error).
    QCoro::Task<void> executeBatch(QString sql, QList<QVariantList> rows);
    QCoro::Task<void> close();

    // An awaitable that runs work(connection) on the worker and hands back its result or its
    // exception. Keep it in a named variable while awaiting it (GCC 12 mishandles awaited
    // temporaries that own resources).
    template <typename Work> ThreadJob<std::invoke_result_t<Work, SqlConnection &>> run(Work work)
    {
        using Result = std::invoke_result_t<Work, SqlConnection &>;
        auto connection = m_connection;
        return ThreadJob<Result>(&SqlWorker::post, [connection, work]() { return work(*connection); });
    }

    VaultDatabase(QString path, std::shared_ptr<SqlConnection> connection)
        : m_path(std::move(path)), m_connection(std::move(connection))
    {
    }

private:
    QString m_path;
    std::shared_ptr<SqlConnection> m_connection;
};
