/*
 * Times a sync envelope round trip over 10,000 items against the bare work on the same bytes. Both
 * sides share one random 32-byte key and one item list, each built once on first use, so set-up
 * stays out of the timed loops. The envelope side writes, extracts, opens and parses; the raw side
 * dumps, seals, opens and parses a prepared JSON document.
 */
#include "RatioBenchmark.h"

#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureRandom.h"
#include "services/sync/SyncEnvelope.h"
#include "services/vault/CipherText.h"

#include <QUuid>
#include <nlohmann/json.hpp>

// Export and read of a 10,000-item envelope against the raw work on the same bytes: one JSON
// dump and parse of the payload document and one AES-GCM seal and open.
namespace {

using json = nlohmann::ordered_json;

const SecureBytes &key()
{
    // Made on the first call only; every seal and open on both sides uses this one key.
    static const SecureBytes bytes = SecureRandom::bytes(32);
    return bytes;
}

// The vault's own cipher text form, as the sync service uses it.
QString encryptText(const QString &text)
{
    return CipherText::sealText(text, key());
}

QString encryptBytes(const QByteArray &bytes)
{
    return CipherText::sealBytes(bytes, key());
}

SecureBytes decryptBytes(const QString &cipherText)
{
    return CipherText::openBytes(cipherText, key());
}

QList<VaultItem> makeItems(int count)
{
    QList<VaultItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        item.title = QStringLiteral("Login %1 – Bänk").arg(i);
        item.categoryType = QStringLiteral("credential");
        // A payload of a few hundred bytes, encrypted like a real one.
        item.encryptedPayload = encryptText(QString(180 + i % 120, QLatin1Char('p')));
        item.color = 0xFF4D95F3;
        item.createdAt = 1'700'000'000'000;
        item.updatedAt = item.createdAt + i;
        // Every 25th item, starting with item 0, is a tombstone: 400 of 10,000.
        item.deleted = i % 25 == 0;
        items.append(item);
    }
    return items;
}

const QList<VaultItem> &items()
{
    // Built once, so the cost of making items and sealing their payloads falls outside every timed
    // round.
    static const QList<VaultItem> list = makeItems(10'000);
    return list;
}

json metadata()
{
    json map = json::object();
    // Fixed-length strings, so each round writes the same metadata.
    map["recovery_salt"] = "600000$" + std::string(44, 'r');
    map["wrapped_dek_recovery"] = std::string(80, 'w');
    map["verification_token"] = std::string(76, 't');
    map["master_salt"] = "600000$" + std::string(44, 'm');
    map["wrapped_dek_master"] = std::string(80, 'W');
    return map;
}

void envelopeExportAndRead(benchmark::State &state)
{
    const std::optional<json> recovery = metadata();
    for (auto _ : state) {
        const QString envelope = SyncEnvelope::write(items(), recovery, encryptBytes);
        // The encrypted part is taken back out of the envelope text just written and opened with
        // the same key.
        const SecureBytes plain = decryptBytes(*SyncEnvelope::extractEncryptedData(envelope));
        const QList<VaultItem> read = SyncEnvelope::parseBackupItems(QByteArrayView(plain.constData(), plain.size()));
        benchmark::DoNotOptimize(read.size());
    }
}

void rawDumpSealOpenParse(benchmark::State &state)
{
    // Built outside the timed loop from each item's map.
    json document = json::object();
    document["version"] = 1;
    document["items"] = json::array();
    for (const VaultItem &item : items())
        document["items"].push_back(item.toMap());
    for (auto _ : state) {
        const std::string text = document.dump();
        // fromRawData wraps the string's bytes without copying them, so the seal reads text in
        // place while it lives in this round.
        const QByteArray sealed = Aes256Gcm::seal(key(), QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        const SecureBytes plain = Aes256Gcm::open(key(), sealed);
        const json parsed = json::parse(plain.constData(), plain.constData() + plain.size());
        benchmark::DoNotOptimize(parsed.size());
    }
}

void registerBenchmarks()
{
    RatioBenchmark::addPair("sync_envelope_export_read_10k", 1.5, envelopeExportAndRead, rawDumpSealOpenParse);
}

} // namespace

DRENNVALE_BENCH_MAIN(registerBenchmarks)
