#include "AppDelegate.h"
#include "FirstFrame.h"
#include "MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <ctime>

// The host's start-up as the program does it, then the unlock as a user does it (the master
// password typed into the unlock screen's field and Return pressed), ending at the first painted
// card of the vault list. It prints the moment Return was pressed, the moment of that paint (the system-wide monotonic
// clock), the processor time of the process by then (all its threads) and its peak resident memory, then closes the
// window as a user would, which ends the program as it always ends.
namespace {

class UnlockThenFirstCard : public QObject {
public:
    UnlockThenFirstCard(MainWindow &window, QString password) : m_window(window), m_password(std::move(password))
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
    bool m_typed = false;
    bool m_done = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("drennvale"));
    QApplication::setOrganizationName(QStringLiteral("drennvale"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_startup_list MASTER_PASSWORD\n");
        return 2;
    }
    MainWindow window;
    UnlockThenFirstCard done(window, QString::fromLocal8Bit(argv[1]));
    AppDelegate delegate(&window);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
