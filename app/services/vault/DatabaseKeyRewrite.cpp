/*
 * Re-encrypts vault rows after the data key was replaced. resume reads every row, and rewrites
 * picks those whose payload opens only under the previous key, sealing each again under the loaded
 * key. The picked rows are written in one transaction. The previous key's trace is removed through
 * CryptoService::finishKeyRewrite only when the watch shows the key still loaded after the write.
 */
#include "services/vault/DatabaseKeyRewrite.h"

#include "core/DebugLog.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/VaultItemTable.h"
#include "services/vault/VaultKeyWatch.h"

QCoro::Task<int> DatabaseKeyRewrite::resume(std::shared_ptr<VaultDatabase> db)
{
    // Taken before any await, so a lock during the query or the write is noticed afterwards.
    const VaultKeyWatch watch = VaultKeyWatch::current();
    if (!watch.hadKey() || !CryptoService::previousKey())
        co_return 0;
    const auto rows = co_await db->query(VaultItemTable::kSelectAllRows);
    // The keys are read again after the query: a lock while it ran leaves no key, and the rewrite
    // ends with nothing written.
    const auto key = watch.key();
    const auto previous = CryptoService::previousKey();
    if (!key || !previous)
        co_return 0;
    const QList<QVariantList> writes = rewrites(rows, *key, *previous);
    // With nothing to rewrite, no transaction is opened, but the trace is still removed when the
    // key stayed loaded.
    if (!writes.isEmpty()) {
        auto job = db->run([writes](SqlConnection &connection) {
            connection.transaction([&] { VaultItemTable::replaceRows(connection, writes); });
        });
        co_await job;
    }
    // A lock meanwhile leaves the trace for the next unlock.
    if (!watch.stillLoaded())
        co_return 0;
    co_await CryptoService::finishKeyRewrite();
    DebugLog::write(
        QStringLiteral("DatabaseService: %1 items rewritten under the adopted data key").arg(writes.size()));
    co_return int(writes.size());
}

QList<QVariantList> DatabaseKeyRewrite::rewrites(const QList<QVariantList> &rows, const SecureBytes &key,
                                                 const SecureBytes &previous)
{
    QList<QVariantList> writes;
    for (const auto &row : rows) {
        const QString payload = VaultItemTable::textOf(row.value(1));
        // A row with an empty payload has nothing to re-encrypt.
        if (payload.isEmpty())
            continue;
        // A payload that already opens under the loaded key needs nothing; the exception of this
        // attempt only means it does not.
        try {
            (void)CipherText::openBytes(payload, key);
            continue;
        } catch (const std::exception &) {
        }
        try {
            const SecureBytes plain = CipherText::openBytes(payload, previous);
            writes << QVariantList{
                VaultItemTable::textOf(row.value(0)),
                CipherText::sealBytes(QByteArray::fromRawData(plain.constData(), plain.size()), key)};
        } catch (const std::exception &) {
            // Readable under neither key: left as it is.
        }
    }
    return writes;
}
