#include "BenchStores.h"
#include "BenchTask.h"
#include "BenchVault.h"
#include "InputCost.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "core/JsonEventParser.h"
#include "core/JsonMemberStreams.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "models/PasskeyCredential.h"
#include "models/VaultItem.h"
#include "platform/Clock.h"
#include "services/items/BackupFileFormat.h"
#include "services/items/BackupImportBatch.h"
#include "services/items/BackupService.h"
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncPayloadReader.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Every reader of outside input against crafted large inputs of its accepted size: the time per
// 10 MB of input (the limit is one second) and the peak memory the read adds, as a multiple of
// the input's size (the limit is 8). Shapes: deep lists, wide lists of empty containers, one
// long escaped text, and well-formed documents of many small parts.
namespace {

using InputCost::kTenMb;

// One reader over one input: two figures, time per 10 MB and memory as a multiple of the input.
template <typename Input>
void addCase(const std::string &name, std::function<Input()> makeInput, std::function<void(const Input &)> read,
             bool timeJudged = true)
{
    InputCost::addCase(
        name,
        [makeInput, read] {
            auto input = std::make_shared<const Input>(makeInput());
            // The input's size in bytes as it arrived (a text counts its UTF-8 length once).
            return InputCost::Prepared{double(input->size()), [input, read] { read(*input); }};
        },
        timeJudged);
}

QByteArray deepLists(qsizetype size)
{
    return QByteArray(size / 2, '[') + QByteArray(size / 2, ']');
}

// {"<key>":[[],[],...]}: many empty containers, each a tree node had it been built.
QByteArray wideUnder(const QByteArray &key, qsizetype size, const QByteArray &before = QByteArray())
{
    QByteArray text = "{" + before + "\"" + key + "\":[";
    text += QByteArray("[],").repeated(size / 3);
    text += "[]]}";
    return text;
}

// A long text full of escapes, which keeps the general parser on its slow road.
QByteArray escapedText(qsizetype size)
{
    return QByteArray("\\u0041").repeated(size / 6);
}

QString utf16(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

SqlCipherDatabaseService &unopenedStore()
{
    // Never opened: every case here fails before the store is asked anything.
    static QTemporaryDir folder;
    static const class : public Clock {
    public:
        qint64 nowMs() const override { return 0; }
        qint64 monotonicMs() const override { return 0; }
    } clock;
    static SqlCipherDatabaseService store(folder.path(), clock, 30);
    return store;
}

// The import takes the file's text as the file reader decoded it.
void importFile(const QString &file)
{
    BackupService service(unopenedStore());
    (void)BenchTask::run(service.importVaultWithOutcome(file, QStringLiteral("pw")));
}

const QString kFilePassword = QStringLiteral("file password");

// A well-formed backup file of about `size` bytes holding as many of the smallest items as fit
// (about half a million in 10 MB), each with an id of its own or all with one id: every one is
// read, converted and checked, and each id is encrypted and written. Every import after the
// first finds the items of the one before in the store and replaces them.
QByteArray tinyItemsInner(qsizetype innerSize, bool oneId)
{
    QByteArray inner = R"({"version":3,"items":[)";
    for (int i = 0; inner.size() < innerSize; ++i) {
        if (i > 0)
            inner += ',';
        inner += R"({"id":")" + (oneId ? QByteArray("x") : QByteArray::number(i, 36)) + R"("})";
    }
    inner += "]}";
    return inner;
}

QByteArray tinyItemsFile(qsizetype size, bool oneId)
{
    const QByteArray inner = tinyItemsInner(size / 4 * 3 - 256, oneId);
    const QByteArray salt = SecureRandom::bytes(32).toByteArray();
    const QByteArray nonce = SecureRandom::bytes(Aes256Gcm::kNonceSize).toByteArray();
    const SecureBytes key = Digest::pbkdf2Sha256(kFilePassword.toUtf8(), salt, BackupFileFormat::kMinIterations);
    QByteArray tag;
    const QByteArray ciphertext = Aes256Gcm::encrypt(key, nonce, inner, &tag);
    return "{\"version\":3,\"kdf_iterations\":" + QByteArray::number(BackupFileFormat::kMinIterations) +
           ",\"salt\":\"" + salt.toBase64() + "\",\"nonce\":\"" + nonce.toBase64() + "\",\"mac\":\"" + tag.toBase64() +
           "\",\"ciphertext\":\"" + ciphertext.toBase64() + "\"}";
}

void addImportCase(const std::string &name, std::function<QByteArray()> makeFile, bool timeJudged)
{
    addCase<QString>(
        name, [makeFile] { return utf16(makeFile()); },
        [name](const QString &file) {
            BackupService service(unlockedBenchStore(QString::fromStdString(name)));
            if (BenchTask::run(service.importVaultWithOutcome(file, kFilePassword)) != BackupImportOutcome::imported)
                qFatal("The import of %s failed", name.c_str());
        },
        timeJudged);
}

void addFileCase(const std::string &name, std::function<QByteArray()> makeFile)
{
    addCase<QString>(
        name, [makeFile] { return utf16(makeFile()); }, importFile);
}

void addBytesCase(const std::string &name, std::function<QByteArray()> makeInput,
                  std::function<void(const QByteArray &)> read)
{
    addCase<QByteArray>(name, std::move(makeInput), std::move(read));
}

// The decrypted inner document of a backup, read as the import reads it: a pass for its version
// that builds nothing and counts the item lists, then the items one at a time, each converted,
// its payload's metadata members read, and kept in a batch of the import's size.
void readInner(const QByteArray &plain)
{
    static constexpr std::string_view kItemKeys[] = {
        "id", "title", "category_type", "encrypted_payload", "color", "created_at", "updated_at", "deleted", "payload"};
    std::size_t lists = 0;
    const auto inner =
        BoundedJson::parseObjectMembers(plain, {"version", "items"}, BoundedJson::Containers::Empty, "items", lists);
    if (!inner)
        return;
    QList<VaultItem> batch;
    const std::function<bool(BoundedJson::ListElement &)> visit = [&batch](BoundedJson::ListElement &element) {
        if (!element.isObject)
            return false;
        std::array<const BoundedJson::Json *, std::size(VaultItem::kMapKeys)> map{};
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = element.member(i);
        try {
            batch.append(VaultItem::fromMembers(map));
        } catch (const std::exception &) {
            return false;
        }
        if (const auto *payload = element.member(std::size(VaultItem::kMapKeys)); payload && payload->is_string())
            (void)BoundedJson::parseObjectMembers(payload->get_ref<const std::string &>(), DatabaseService::kFoldedKeys,
                                                  BoundedJson::Containers::Empty);
        if (batch.size() >= BackupImportBatch::kMaxItems)
            batch.clear();
        return true;
    };
    (void)BoundedJson::forEachListElement(plain, "items", lists, kItemKeys, visit);
}

QByteArray payloadItems(qsizetype size)
{
    const QByteArray item = R"({"id":"4f1c2e0a-1111-4222-8333-444455556666","title":"Login – Bänk",)"
                            R"("category_type":"credential","encrypted_payload":"QUJD","color":1,)"
                            R"("created_at":2,"updated_at":3,"deleted":0})";
    QByteArray text = R"({ "version": 1, "items": [)";
    text += (item + ",").repeated(size / (item.size() + 1));
    text += item + "]}";
    return text;
}

void readEnvelope(const QString &envelope)
{
    try {
        (void)SyncEnvelope::readVersion2(envelope);
    } catch (const std::exception &) {
    }
    (void)SyncEnvelope::extractEncryptedData(envelope);
}

void readPayload(const QByteArray &text)
{
    try {
        (void)SyncPayloadReader::read(text, true);
    } catch (const std::exception &) {
    }
}

// An envelope as downloaded: a text.
void addEnvelopeCase(const std::string &name, std::function<QByteArray()> makeBody)
{
    addCase<QString>(
        name, [makeBody] { return QStringLiteral("DRENNVALE_V2:") + utf16(makeBody()); }, readEnvelope);
}

// The body of /passkey/assert, read as its route reads it.
void readAssertBody(const QByteArray &body)
{
    (void)BoundedJson::parseObjectMembers(body, {"passkey", "challenge", "origin"}, BoundedJson::Containers::Record,
                                          PasskeyCredential::kJsonKeys);
}

void registerCases()
{
    constexpr qsizetype kBackup = BackupFileFormat::kMaxFileBytes;
    addFileCase("backup_outer_deep_64mib", [] { return deepLists(kBackup); });
    addFileCase("backup_outer_wide_64mib", [] { return wideUnder("extra", kBackup); });
    addFileCase("backup_outer_escaped_64mib",
                [] { return "{\"salt\":\"" + escapedText(kBackup - 32) + "\",\"ciphertext\":\"\"}"; });
    addFileCase("backup_outer_escaped_other_64mib",
                [] { return "{\"x\":\"" + escapedText(kBackup - 48) + "\",\"salt\":\"\",\"ciphertext\":\"\"}"; });
    addFileCase("backup_outer_escaped_nested_64mib",
                [] { return "{\"x\":[1],\"salt\":\"" + escapedText(kBackup - 40) + "\",\"ciphertext\":\"\"}"; });
    addFileCase("backup_outer_flat_wide_64mib", [] {
        return "{\"salt\":\"\"," + QByteArray("\"x\":1,").repeated((kBackup - 32) / 6) + "\"ciphertext\":\"\"}";
    });
    // Half a million items with ids of their own are half a million encrypted rows to write: the
    // time of that import is mostly the store's and is read, not judged; its reading is held to
    // the limit by backup_inner_tiny_items below, and its memory here.
    addImportCase(
        "backup_import_tiny_items_10mb", [] { return tinyItemsFile(kTenMb, false); }, false);
    addImportCase(
        "backup_import_tiny_items_one_id_10mb", [] { return tinyItemsFile(kTenMb, true); }, true);
    addBytesCase(
        "backup_inner_wide_48mib", [] { return wideUnder("items", 48 * 1024 * 1024); }, readInner);
    addBytesCase(
        "backup_inner_deep_48mib", [] { return deepLists(48 * 1024 * 1024); }, readInner);
    addBytesCase(
        "backup_inner_items_48mib", [] { return payloadItems(48 * 1024 * 1024); }, readInner);
    addBytesCase(
        "backup_inner_wide_in_item_48mib",
        [] { return "{\"version\":3,\"items\":[" + wideUnder("junk", 48 * 1024 * 1024, R"("id":"x",)") + "]}"; },
        readInner);
    addBytesCase(
        "backup_inner_tiny_items_48mib", [] { return tinyItemsInner(48 * 1024 * 1024, false); }, readInner);
    addBytesCase(
        "backup_inner_wide_payload_48mib",
        [] {
            const QByteArray payload = "{\\\"a\\\":[" + QByteArray("[],").repeated(48 * 1024 * 1024 / 3) + "[]]}";
            return R"({"version":3,"items":[{"id":"x","payload":")" + payload + "\"}]}";
        },
        readInner);

    addEnvelopeCase("envelope_deep_10mb", [] { return deepLists(kTenMb); });
    addEnvelopeCase("envelope_wide_10mb", [] { return wideUnder("x", kTenMb, R"("data":"CT",)"); });
    addEnvelopeCase("envelope_escaped_data_10mb", [] { return "{\"data\":\"" + escapedText(kTenMb) + "\"}"; });

    addBytesCase(
        "payload_deep_10mb", [] { return deepLists(kTenMb); }, readPayload);
    addBytesCase(
        "payload_wide_10mb", [] { return wideUnder("items", kTenMb); }, readPayload);
    addBytesCase(
        "payload_items_10mb", [] { return payloadItems(kTenMb); }, readPayload);

    // The bridge's two bodies (10 MiB at most), read as its routes read them.
    constexpr qsizetype kBody = 10 * 1024 * 1024;
    addBytesCase(
        "bridge_vault_body_wide_10mib", [] { return wideUnder("other", kBody, R"("fileContent":"x",)"); },
        [](const QByteArray &body) {
            (void)BoundedJson::parseObjectMembers(body, {"fileContent"}, BoundedJson::Containers::Empty);
        });
    addBytesCase(
        "bridge_assert_body_wide_passkey_10mib", [] { return wideUnder("passkey", kBody); }, readAssertBody);
    addBytesCase(
        "bridge_assert_body_wide_in_passkey_10mib",
        [] { return "{\"passkey\":" + wideUnder("userName", kBody - 16) + "}"; }, readAssertBody);
    addBytesCase(
        "bridge_body_deep_10mib", [] { return deepLists(kBody); },
        [](const QByteArray &body) { (void)BoundedJson::accept(body); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    DebugLog::silence();
    registerCases();
    return RatioBenchmark::runAll(argc, argv, 1);
}
