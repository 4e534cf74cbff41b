// The cloud stores over a slow link: a vault of many items backs up, restores on a second
// computer with the recovery key while that computer's vault is locked (the forgot-password
// road), and syncs back, through the loopback fakes of Google Drive and OneDrive throttled to a
// given rate, with a cut in the middle of every transfer. Prints, per step, the time it took and
// whether every item arrived. Run by scripts/cloud-slow-link; not a test of the suite.
//
//   drennvale-cloud-slow-link google|onedrive [ITEMS] [BYTES_PER_SECOND]
#include "core/DebugLog.h"
#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/DeepLinks.h"
#include "services/cloud/DeepLinkBrowserSignIn.h"
#include "services/cloud/DesktopGoogleAuthService.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/cloud/OneDriveService.h"
#include "services/sync/SyncService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/FakeGoogleServer.h"
#include "support/FakeMicrosoftServer.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"
#include "support/TestBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

using TaskRunner::run;

namespace {

constexpr int kSlowLinkStepLimitMs = 4 * 3600 * 1000;

quint16 slowLinkFreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One computer: its keychain, preferences, item store and the chosen store's client.
struct SlowLinkComputer {
    QString password;
    QString recoveryKey;
    InMemorySecureStore keychain;
    InMemoryPreferences preferences;
    QTemporaryDir folder;
    std::unique_ptr<SqlCipherDatabaseService> db;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<DesktopGoogleAuthService> googleAuth;
    std::unique_ptr<GoogleDriveService> drive;
    std::unique_ptr<DeepLinkBrowserSignIn> browserSignIn;
    std::unique_ptr<OneDriveService> oneDrive;
};

class SlowLinkRun {
public:
    SlowLinkRun(bool google, int items, qint64 rate) : m_google(google), m_items(items), m_rate(rate)
    {
        m_browser.onDeepLink = [this](const QUrl &url) {
            m_deepLinkHost.invokeMethod(QStringLiteral("openUrl"), url.toString(QUrl::FullyEncoded));
        };
    }

    int go()
    {
        const QString name = m_google ? QStringLiteral("Google Drive") : QStringLiteral("OneDrive");
        setUp(m_alpha, QStringLiteral("alpha password"));
        setUp(m_beta, QStringLiteral("beta password"));

        // Alpha holds the vault and connects the store; beta connects the same account.
        start(m_alpha);
        require(run(CryptoService::unlockWithPassword(m_alpha.password)), "alpha unlocks");
        fill();
        run(connectStore(m_alpha));
        start(m_beta);
        require(run(CryptoService::unlockWithPassword(m_beta.password)), "beta unlocks");
        run(connectStore(m_beta));
        start(m_alpha);
        require(run(CryptoService::unlockWithPassword(m_alpha.password)), "alpha unlocks again");
        throttle();

        bool allWell = true;
        allWell &= step(name, QStringLiteral("backup"), false, [&] {
            const int sent = run(m_alpha.sync->backup(store(m_alpha)), kSlowLinkStepLimitMs);
            return sent == m_items && remoteCount() == m_items;
        });

        // Beta's password is forgotten: a restore with alpha's recovery key, vault locked.
        start(m_beta);
        const QString newPassword = QStringLiteral("new password on beta");
        allWell &= step(name, QStringLiteral("restore (recovery key)"), true, [&] {
            CloudStorageProvider &chosen = store(m_beta);
            run(chosen.ensureAuthorized(), kSlowLinkStepLimitMs);
            const int count = run(m_beta.sync->restoreWithRecoveryKey(chosen, newPassword, m_alpha.recoveryKey),
                                  kSlowLinkStepLimitMs);
            return count == m_items && localCount() == m_items && remoteCount() == m_items;
        });
        // Beta adds one item; alpha's sync brings it and sends alpha's own new one.
        run(m_beta.db->insertVaultItem(item(QStringLiteral("beta-extra"), 2)));
        (void)run(m_beta.sync->backup(store(m_beta)), kSlowLinkStepLimitMs);
        start(m_alpha);
        require(run(CryptoService::unlockWithPassword(m_alpha.password)), "alpha unlocks for the sync");
        run(m_alpha.db->insertVaultItem(item(QStringLiteral("alpha-extra"), 3)));
        allWell &= step(name, QStringLiteral("sync"), true, [&] {
            (void)run(m_alpha.sync->autoSync(store(m_alpha)), kSlowLinkStepLimitMs);
            return localCount() == m_items + 2 && remoteCount() == m_items + 2;
        });
        CryptoService::lock();
        return allWell ? 0 : 1;
    }

private:
    static void require(bool condition, const char *what)
    {
        if (!condition)
            throw std::runtime_error(std::string("failed: ") + what);
    }

    void setUp(SlowLinkComputer &computer, const QString &password)
    {
        computer.password = password;
        CryptoService::lock();
        CryptoService::install(computer.keychain, computer.preferences);
        computer.recoveryKey = run(CryptoService::setupMasterPassword(password));
        run(CryptoService::completeSetup());
    }

    // Starts the computer as the program does, locked; the previous one stops.
    void start(SlowLinkComputer &computer)
    {
        CryptoService::lock();
        if (m_active) {
            m_active->sync.reset();
            m_active->oneDrive.reset();
            m_active->browserSignIn.reset();
            m_active->drive.reset();
            m_active->googleAuth.reset();
            m_active->db.reset();
        }
        CryptoService::forgetOpenDbKey();
        m_active = &computer;
        CryptoService::install(computer.keychain, computer.preferences);
        computer.db = std::make_unique<SqlCipherDatabaseService>(computer.folder.path(), m_clock, 30);
        computer.sync = std::make_unique<SyncService>(*computer.db);
        if (m_google) {
            DesktopGoogleAuthService::Options options;
            options.endpoints = {m_googleServer.authorization(), m_googleServer.token(), m_googleServer.apis()};
            options.port = slowLinkFreePort();
            computer.googleAuth = std::make_unique<DesktopGoogleAuthService>(
                computer.keychain, m_clock,
                GoogleClientRegistration{QStringLiteral("client-1"), m_googleServer.clientSecret}, m_browser.opener(),
                options);
            computer.drive =
                std::make_unique<GoogleDriveService>(*computer.googleAuth, m_googleServer.apis().toString());
            run(computer.drive->initialize(), kSlowLinkStepLimitMs);
        } else {
            computer.browserSignIn =
                std::make_unique<DeepLinkBrowserSignIn>(m_links, m_browser.opener(), std::chrono::milliseconds(60000));
            computer.oneDrive = std::make_unique<OneDriveService>(
                computer.keychain, m_clock, QStringLiteral("ms-client"), *computer.browserSignIn,
                OneDriveEndpoints{m_microsoft.identity(), m_microsoft.graph()});
            // As the settings screen, automatic sync or the forgot-password screen does: the
            // saved sign-in comes back.
            run(computer.oneDrive->restoreSession(), kSlowLinkStepLimitMs);
        }
    }

    QCoro::Task<void> connectStore(SlowLinkComputer &computer)
    {
        if (m_google)
            co_await computer.drive->connect();
        else
            co_await computer.oneDrive->connect();
    }

    CloudStorageProvider &store(SlowLinkComputer &computer)
    {
        if (m_google)
            return *computer.drive;
        return *computer.oneDrive;
    }

    // The link slows to the rate, and every transfer is cut in its middle: an upload in the
    // chunk that holds its middle byte, a download halfway through its body.
    void throttle()
    {
        if (m_google) {
            m_googleServer.http().setRate(m_rate);
            m_googleServer.cutMiddleChunks = true;
        } else {
            m_microsoft.http().setRate(m_rate);
            m_microsoft.downloads().setRate(m_rate);
            m_microsoft.cutMiddleFragments = true;
        }
    }

    void armDownloadCut()
    {
        if (m_google)
            m_googleServer.cutNextDownloads = 1;
        else
            m_microsoft.cutNextDownloads = 1;
    }

    int cutsMade() const { return m_google ? m_googleServer.cutsMade : m_microsoft.cutsMade; }

    VaultItem item(const QString &id, qint64 updatedAt) const
    {
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["username"] = ("user." + id + "@example.com").toStdString();
        payload["password"] = ("secret of " + id).toStdString();
        payload["url"] = ("https://" + id + ".example.com/sign-in").toStdString();
        payload["notes"] = std::string(386, 'n');
        payload["credentialType"] = "website";
        payload["category"] = "General";
        payload["title"] = id.toStdString();
        payload["category_type"] = "credential";
        payload["color"] = 4283274739U;
        payload["created_at"] = 1;
        payload["updated_at"] = updatedAt;
        payload["deleted"] = 0;
        VaultItem result;
        result.id = id;
        result.title = id;
        result.createdAt = 1;
        result.updatedAt = updatedAt;
        result.encryptedPayload =
            CipherText::sealText(QString::fromStdString(payload.dump()), *CryptoService::loadedKey());
        return result;
    }

    void fill()
    {
        QList<VaultItem> items;
        items.reserve(m_items);
        for (int index = 0; index < m_items; ++index)
            items << item(QStringLiteral("item-%1").arg(index, 5, 10, QLatin1Char('0')), 1);
        run(m_active->db->insertVaultItems(items), kSlowLinkStepLimitMs);
    }

    QByteArray remoteEnvelope() const
    {
        if (!m_google)
            return m_microsoft.content.value_or(QByteArray());
        for (const FakeGoogleServer::File &file : m_googleServer.files)
            if (!file.trashed)
                return file.content;
        return {};
    }

    // The items of the envelope the service holds, read with the loaded key (-1: unreadable).
    int remoteCount() const
    {
        const QByteArray envelope = remoteEnvelope();
        m_lastEnvelopeBytes = envelope.size();
        const auto items = SyncService::_tryDecryptWithCurrentKey(QString::fromUtf8(envelope));
        return items ? int(items->size()) : -1;
    }

    int localCount() { return int(run(m_active->db->getAllVaultItems(true), kSlowLinkStepLimitMs).size()); }

    // A step that downloads has its download cut halfway.
    template <typename Body> bool step(const QString &storeName, const QString &what, bool downloads, Body body)
    {
        if (downloads)
            armDownloadCut();
        const int cutsBefore = cutsMade();
        QElapsedTimer clock;
        clock.start();
        bool arrived = false;
        QString failure;
        try {
            arrived = body();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        std::printf("%-12s %-24s %8.1f s  cuts %d  envelope %9lld bytes  local %6d  remote %6d  %s%s\n",
                    qPrintable(storeName), qPrintable(what), double(clock.elapsed()) / 1000.0, cutsMade() - cutsBefore,
                    static_cast<long long>(m_lastEnvelopeBytes), CryptoService::isUnlocked() ? localCount() : -1,
                    CryptoService::isUnlocked() ? remoteCount() : -1, arrived ? "all items arrived" : "ITEMS MISSING",
                    failure.isEmpty() ? "" : qPrintable(" " + failure));
        std::fflush(stdout);
        return arrived;
    }

    bool m_google;
    int m_items;
    qint64 m_rate;
    FakeClock m_clock;
    FakeGoogleServer m_googleServer;
    FakeMicrosoftServer m_microsoft;
    TestBrowser m_browser;
    BinaryMessenger m_messenger;
    DeepLinks m_links{&m_messenger};
    MethodChannel m_deepLinkHost{&m_messenger, QLatin1String(DeepLinks::kChannel)};
    SlowLinkComputer m_alpha;
    SlowLinkComputer m_beta;
    SlowLinkComputer *m_active = nullptr;
    mutable qsizetype m_lastEnvelopeBytes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || (args[1] != QLatin1String("google") && args[1] != QLatin1String("onedrive"))) {
        std::fprintf(stderr, "usage: %s google|onedrive [ITEMS] [BYTES_PER_SECOND]\n", argv[0]);
        return 2;
    }
    DebugLog::silence();
    const int items = args.size() > 2 ? args[2].toInt() : 10000;
    const qint64 rate = args.size() > 3 ? args[3].toLongLong() : 100000;
    try {
        SlowLinkRun slowLink(args[1] == QLatin1String("google"), items, rate);
        return slowLink.go();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
