/*
 * Measures how much memory a backup import allocates while folding an item's metadata into a wide
 * payload that lacks it. Global operator new and delete are replaced so that every allocation adds
 * its usable size to a live counter, and a peak counter keeps the highest live value seen. The
 * test builds a 100,000-member payload and seals it in a version-3 backup file. It resets the peak
 * just before the import, so only bytes allocated during the import count, and requires that peak
 * to stay under three times the payload's size. It then decrypts the stored payload to check that
 * the original members are kept byte for byte and the metadata is appended.
 */
#include "core/DebugLog.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "services/items/BackupService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <nlohmann/json.hpp>

// Every allocation of this program through operator new is weighed: the trees, texts and lists
// of the JSON reader and writer all come from it, so a read that builds a whole tree of a
// payload shows here as many times the payload's size.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Throwing on a null block keeps the operator new contract. The counter adds malloc_usable_size,
// which can exceed the requested size, so the same figure must be subtracted on release.
void *counted(void *block)
{
    if (!block)
        throw std::bad_alloc();
    const std::size_t now = liveBytes += malloc_usable_size(block);
    std::size_t peak = peakBytes.load();
    // compare_exchange_weak reloads peak when it fails, so the loop ends once the store succeeds
    // or another thread has already recorded a higher peak.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void released(void *block) noexcept
{
    // Asking the same block for its usable size gives the figure that was added, so live bytes
    // return to their earlier value. A null block changes nothing.
    if (block)
        liveBytes -= malloc_usable_size(block);
    std::free(block);
}
} // namespace

void *operator new(std::size_t size)
{
    // A zero-byte request still gets a distinct non-null block, as operator new must return one.
    return counted(std::malloc(size ? size : 1));
}
void *operator new[](std::size_t size)
{
    return counted(std::malloc(size ? size : 1));
}
void operator delete(void *block) noexcept
{
    released(block);
}
void operator delete[](void *block) noexcept
{
    released(block);
}
// The sized forms ignore the size they are given and go through released, so subtraction always
// matches the usable size counted on allocation.
void operator delete(void *block, std::size_t) noexcept
{
    released(block);
}
void operator delete[](void *block, std::size_t) noexcept
{
    released(block);
}

using json = nlohmann::ordered_json;
using TaskRunner::run;

namespace {
const QString kMaster = QStringLiteral("master password");
const QString kFilePassword = QStringLiteral("file password");
constexpr int kMembers = 100'000;

// {"f000000":"v00000",...}: a wide payload without the item's metadata.
std::string widePayload()
{
    std::string text = "{";
    for (int i = 0; i < kMembers; ++i) {
        if (i)
            text += ',';
        // Each member is "f" plus six digits and "v" plus five digits, 18 bytes quoted, and
        // members are joined by commas. The whole text is 1 + 100,000 × 18 + 99,999 + 1 =
        // 1,900,001 bytes.
        text += "\"f" + QByteArray::number(i).rightJustified(6, '0').toStdString() + "\":\"v" +
                QByteArray::number(i % 100000).rightJustified(5, '0').toStdString() + "\"";
    }
    return text + "}";
}

QString backupFile(const std::string &payload)
{
    // The item's map holds every metadata member while the payload holds none, so the import must
    // splice them into the payload.
    const json item = {{"id", "wide"}, {"title", "Wide"},   {"category_type", "secureNote"},
                       {"color", 1},   {"created_at", 1},   {"updated_at", 2},
                       {"deleted", 0}, {"payload", payload}};
    const QByteArray inner = QByteArray::fromStdString(json{{"version", 3}, {"items", json::array({item})}}.dump());
    const QByteArray salt = SecureRandom::bytes(32).toByteArray();
    // The iteration count must match the kdf_iterations written below, or the importer derives
    // another key and the tag check fails.
    const SecureBytes key = Digest::pbkdf2Sha256(kFilePassword.toUtf8(), salt, 100000);
    const QByteArray nonce = SecureRandom::bytes(12).toByteArray();
    QByteArray tag;
    // Encryption fills tag with the GCM authentication tag, which goes into the file as "mac".
    const QByteArray ciphertext = Aes256Gcm::encrypt(key, nonce, inner, &tag);
    return QString::fromStdString(json{{"version", 3},
                                       {"kdf_iterations", 100000},
                                       {"salt", StrictText::toBase64(salt).toStdString()},
                                       {"nonce", StrictText::toBase64(nonce).toStdString()},
                                       {"mac", StrictText::toBase64(tag).toStdString()},
                                       {"ciphertext", StrictText::toBase64(ciphertext).toStdString()}}
                                      .dump());
}
} // namespace

class BackupImportMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        DebugLog::silence();
        // The vault must be set up and unlocked before the import can seal the stored payload, and
        // before the check below can read the key back.
        CryptoService::install(m_store, m_preferences);
        run(CryptoService::setupMasterPassword(kMaster));
        run(CryptoService::completeSetup());
    }

    // A wide payload that lacks its metadata gets it without a tree of the payload: the
    // import's own allocations stay within a few times the payload's size (a tree of it took
    // some twenty).
    void foldingAWidePayloadBuildsNoTree()
    {
        QTemporaryDir dir;
        SqlCipherDatabaseService database(dir.path(), m_clock, 30);
        const std::string payload = widePayload();
        const QString file = backupFile(payload);
        BackupService service(database);
        // Resetting the peak to the live count drops earlier highs from building the payload and
        // file text. Subtracting before leaves only the import's own growth.
        peakBytes = liveBytes.load();
        const std::size_t before = liveBytes.load();
        QCOMPARE(run(service.importVaultWithOutcome(file, kFilePassword)), BackupImportOutcome::imported);
        // With the 1,900,001-byte payload, a factor under 3.0 allows the import a peak growth of
        // less than about 5.7 MB.
        const double factor = double(peakBytes.load() - before) / double(payload.size());
        qInfo("The import's allocations peaked at %.2f times the payload", factor);
        QVERIFY2(factor < 3.0, qPrintable(QString::number(factor)));
        // The metadata is in the stored payload, after its own members.
        const VaultItem item = run(database.getVaultItem(QStringLiteral("wide"))).value();
        const SecureBytes stored = CipherText::openBytes(item.encryptedPayload, *CryptoService::loadedKey());
        const QByteArray text(stored.constData(), stored.size());
        // Dropping the payload's closing brace gives its members as they were; the stored text
        // must begin with them unchanged.
        QVERIFY(text.startsWith(QByteArray::fromStdString(payload.substr(0, payload.size() - 1))));
        // The metadata follows the payload's own members, in the item map's order, before a new
        // closing brace.
        QVERIFY(text.endsWith(R"(,"title":"Wide","category_type":"secureNote","color":1,"created_at":1,)"
                              R"("updated_at":2,"deleted":0})"));
    }

private:
    InMemorySecureStore m_store;
    InMemoryPreferences m_preferences;
    FakeClock m_clock;
};

QTEST_GUILESS_MAIN(BackupImportMemoryTest)
#include "tst_backup_import_memory.moc"
