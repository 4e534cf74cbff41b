/*
 * Turns each database call into a job for the SQL worker and awaits it. The connection is opened
 * inside a job, and every later statement goes through run(), which hands the shared connection to
 * the worker and returns its result or rethrows its exception on the awaiting side. Each job sits
 * in a named variable before co_await, as run() requires.
 */
#include "core/sql/VaultDatabase.h"

QCoro::Task<std::shared_ptr<VaultDatabase>> VaultDatabase::open(QString path)
{
    auto job = SqlJob<std::shared_ptr<SqlConnection>>(
        [path]() { return std::shared_ptr<SqlConnection>(SqlConnection::open(path)); });
    std::shared_ptr<SqlConnection> connection = co_await job;
    co_return std::make_shared<VaultDatabase>(path, std::move(connection));
}

QCoro::Task<void> VaultDatabase::execute(QString sql, QVariantList arguments)
{
    auto job = run([sql, arguments](SqlConnection &connection) { connection.execute(sql, arguments); });
    co_await job;
}

QCoro::Task<void> VaultDatabase::executeSecret(QString sql)
{
    // The passphrase or secret statement is moved into a shared string that the job captures.
    auto secret = std::make_shared<QString>(std::move(sql));
    auto job = run([secret](SqlConnection &connection) { connection.executeSecret(*secret); });
    co_await job;
}

QCoro::Task<void> VaultDatabase::key(QString passphrase, SqlCipherFormat format)
{
    auto secret = std::make_shared<QString>(std::move(passphrase));
    auto job = run([secret, format](SqlConnection &connection) { connection.key(*secret, format); });
    co_await job;
}

QCoro::Task<QList<VaultDatabase::Row>> VaultDatabase::query(QString sql, QVariantList arguments)
{
    auto job = run([sql, arguments](SqlConnection &connection) { return connection.query(sql, arguments); });
    co_return co_await job;
}

QCoro::Task<int> VaultDatabase::userVersion()
{
    auto job = run([](SqlConnection &connection) { return connection.userVersion(); });
    co_return co_await job;
}

QCoro::Task<void> VaultDatabase::executeBatch(QString sql, QList<QVariantList> rows)
{
    auto job = run(
        [sql, rows](SqlConnection &connection) { connection.transaction([&] { connection.executeMany(sql, rows); }); });
    co_await job;
}

QCoro::Task<void> VaultDatabase::close()
{
    auto job = run([](SqlConnection &connection) { connection.close(); });
    co_await job;
}
