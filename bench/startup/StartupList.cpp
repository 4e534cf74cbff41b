#include "AppDelegate.h"
#include "FirstFrame.h"
#include "MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

// The host's start-up as the program does it, then the unlock as a user does it (the master
// password typed into the unlock screen's field and Return pressed), ending at the first painted
// card of the vault list. It prints the moment Return was pressed, the moment of that paint (the system-wide monotonic
// clock), the processor time of the process by then (all its threads) and its peak resident memory, then closes the
// window as a user would, which ends the program as it always ends.
//
// With a salt and a round count after the password, it derives instead of unlocking: at the moment
// it would press Return it runs one PBKDF2-SHA256 of the password alone, on a pool thread while
// the window's thread waits in its event loop, as the unlock runs its derivation; it prints the
// derivation's wall time and closes. The processor's speed state at that moment is the unlock's
// own, which a derivation timed in the benchmark's own busy process does not meet.
namespace {

struct Derivation {
    QByteArray salt;
    int rounds = 0;
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// The library's derivation, from the copy the program loaded for itself: linking the library here
// would change the order in which the libraries are torn down at exit (the program itself does
// not link it).
template <typename Function> Function *loadedFunction(const char *name)
{
    void *library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    void *function = library ? dlsym(library, name) : nullptr;
    if (!function) {
        std::fprintf(stderr, "StartupList: %s is not loaded\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Function *>(function);
}

void deriveAlone(const QString &password, const Derivation &derivation)
{
    auto *pbkdf2 = loadedFunction<decltype(PKCS5_PBKDF2_HMAC)>("PKCS5_PBKDF2_HMAC");
    auto *sha256 = loadedFunction<decltype(EVP_sha256)>("EVP_sha256");
    auto *cleanse = loadedFunction<decltype(OPENSSL_cleanse)>("OPENSSL_cleanse");
    const QByteArray secret = password.toUtf8();
    unsigned char key[32];
    bool done = false;
    const long long started = monotonicNs();
    QThreadPool::globalInstance()->start([&] {
        pbkdf2(secret.constData(), int(secret.size()),
               reinterpret_cast<const unsigned char *>(derivation.salt.constData()), int(derivation.salt.size()),
               derivation.rounds, sha256(), int(sizeof key), key);
        QMetaObject::invokeMethod(qApp, [&] { done = true; });
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("derive_ns=%lld\n", monotonicNs() - started);
    std::fflush(stdout);
    cleanse(key, sizeof key);
}

class UnlockThenFirstCard : public QObject {
public:
    UnlockThenFirstCard(MainWindow &window, QString password, Derivation derivation)
        : m_window(window), m_password(std::move(password)), m_derivation(std::move(derivation))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return QObject::eventFilter(watched, event);
        if (!m_typed && watched->objectName() == QLatin1String("AuthScreen")) {
            m_typed = true;
            // After this paint, as a user types only into a screen that has been shown.
            QTimer::singleShot(0, this, [this, screen = static_cast<QWidget *>(watched)] { type(screen); });
        } else if (m_typed && !m_done && isCardPaint(watched)) {
            m_done = true;
            FirstFrame::report();
            // The last window closed ends the event loop, as when the user closes it.
            QTimer::singleShot(0, &m_window, [this] { m_window.close(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The viewport of the vault's card list, painted with cards in it.
    static bool isCardPaint(QObject *watched)
    {
        auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
        return view && view->viewport() == watched && view->inherits("VaultCardList") && view->model() &&
               view->model()->rowCount() > 0;
    }

    void type(QWidget *screen)
    {
        QLineEdit *field = nullptr;
        for (QLineEdit *edit : screen->findChildren<QLineEdit *>())
            if (edit->isVisible() && edit->echoMode() != QLineEdit::Normal)
                field = field ? field : edit;
        if (!field) {
            std::fprintf(stderr, "StartupList: no password field on the unlock screen\n");
            QCoreApplication::exit(2);
            return;
        }
        field->setFocus();
        if (m_derivation.rounds > 0) {
            deriveAlone(m_password, m_derivation);
            m_window.close();
            return;
        }
        field->setText(m_password);
        // The moment the user's Return starts the unlock, on the clock of the first card's.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("return_ns=%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
    }

    MainWindow &m_window;
    QString m_password;
    Derivation m_derivation;
    bool m_typed = false;
    bool m_done = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("drennvale"));
    QApplication::setOrganizationName(QStringLiteral("drennvale"));
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: bench_startup_list MASTER_PASSWORD [SALT_BASE64 ROUNDS]\n");
        return 2;
    }
    Derivation derivation;
    if (argc == 4)
        derivation = {QByteArray::fromBase64(argv[2]), std::atoi(argv[3])};
    MainWindow window;
    UnlockThenFirstCard done(window, QString::fromLocal8Bit(argv[1]), derivation);
    AppDelegate delegate(&window);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
