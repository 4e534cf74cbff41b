/*
 * Tests the card that shows one cloud store in settings. viewOf turns a table row's provider,
 * state and flag string into a CloudCard::View. Window shows that card after a line edit in an
 * active window and spies on its four request signals. The tests then check the card's labels, the
 * text, enabled state, spinner and accessible name of each button, the order in which Tab visits
 * the buttons, which signal a click or key sends, the progress line during a transfer, and the
 * text direction in Arabic and English.
 */
#include "core/CloudProvider.h"
#include "core/DebugLog.h"
#include "features/settings/CloudCard.h"
#include "l10n/AppLocalizations.h"
#include "services/cloud/TransferProgress.h"
#include "ui/KitButton.h"
#include "ui/ParagraphDirection.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

using State = CloudConnections::CardState;

// Each call looks up a new English localization object, and the caller owns it.
std::unique_ptr<AppLocalizations> en()
{
    return lookupAppLocalizations(QStringLiteral("en"));
}

CloudCard::View viewOf(int provider, int state, const QString &flags)
{
    CloudCard::View view;
    view.provider = CloudProvider(provider);
    view.state = State(state);
    if (view.state == State::connected)
        view.account = QStringLiteral("ada@example.org");
    if (view.state == State::blocked)
        view.activeStoreName = QStringLiteral("OneDrive");
    // Flags match by substring, so the order and spacing in the string do not matter: "store any"
    // sets storeBusy and anyBusy, and "any backup" sets anyBusy and backingUp, leaving the other
    // two false.
    view.storeBusy = flags.contains(QLatin1String("store"));
    view.anyBusy = flags.contains(QLatin1String("any"));
    view.backingUp = flags.contains(QLatin1String("backup"));
    view.restoring = flags.contains(QLatin1String("restore"));
    return view;
}

// A shown window with a field before the card, where the Tab chain starts.
struct Window {
    // Parent of the field and the card, so it destroys both when the Window goes.
    QWidget window;
    QLineEdit *before;
    CloudCard *card;
    // One spy per request signal, kept in the same order as names; emitted() pairs them by index.
    QList<QSignalSpy *> spies;
    QStringList names{QStringLiteral("connectRequested"), QStringLiteral("signOutRequested"),
                      QStringLiteral("backupRequested"), QStringLiteral("restoreRequested")};

    // The window is shown and made active so that focus and key clicks reach it; the tests still
    // wait for activation before typing.
    explicit Window(const CloudCard::View &view)
    {
        const auto l = en();
        auto *layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        layout->addWidget(before);
        card = new CloudCard(*l, view, &window);
        layout->addWidget(card);
        spies << new QSignalSpy(card, &CloudCard::connectRequested)
              << new QSignalSpy(card, &CloudCard::signOutRequested) << new QSignalSpy(card, &CloudCard::backupRequested)
              << new QSignalSpy(card, &CloudCard::restoreRequested);
        window.resize(480, 360);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // The spies have no parent and are deleted here, before the window and its card are destroyed.
    ~Window() { qDeleteAll(spies); }

    // Gives one entry per captured emission, grouped by signal in the order of names rather than
    // in the order they fired. Two sign-out clicks give {"signOutRequested", "signOutRequested"}.
    QStringList emitted() const
    {
        QStringList result;
        for (int i = 0; i < spies.size(); ++i) {
            for (int n = 0; n < spies[i]->count(); ++n)
                result << names[i];
        }
        return result;
    }

    // Returns the first KitButton in the card whose visible text matches, or nullptr when none
    // does.
    KitButton *button(const QString &text) const
    {
        for (KitButton *b : card->findChildren<KitButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    // The buttons that Tab visits after the field, in order, until it leaves the card.
    QStringList tabChain() const
    {
        // Focus starts on the field, so the first Tab goes to whatever comes next. The loop stops
        // at the first focus that is not a KitButton inside the card, such as wrapping back to the
        // field. The cap of 8 presses ends it if focus keeps cycling inside the card.
        before->setFocus(Qt::TabFocusReason);
        QStringList chain;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto *focused = qobject_cast<KitButton *>(QApplication::focusWidget());
            if (!focused || !card->isAncestorOf(focused))
                break;
            chain << focused->text();
        }
        return chain;
    }
};

} // namespace

// The card of one cloud store in each of its states, worked with the mouse and the keyboard.
class CloudCardTest : public QObject {
    Q_OBJECT

private slots:
    // Debug logging is silenced once for every test in this class.
    void initTestCase() { DebugLog::silence(); }
    void showsItsState_data();
    void showsItsState();
    void transferLineFollowsTheProgress();
    void buttonsAsk_data();
    void buttonsAsk();
    void textsReadInTheLayoutsDirection_data();
    void textsReadInTheLayoutsDirection();
};

// Each row describes one view and everything the card must then show. Rows with work running use
// the flag string that viewOf reads.
void CloudCardTest::showsItsState_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("flags"); // store, any, backup, restore: what is running
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("line");        // a text the card shows beside its title
    QTest::addColumn<QStringList>("buttons"); // in Tab order; disabled ones are skipped by Tab
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("busy"); // the button that shows its spinner

    const auto l = en();
    const int google = int(CloudProvider::googleDrive), one = int(CloudProvider::oneDrive),
              icloud = int(CloudProvider::iCloud);
    // When the card is connected and idle, these three buttons are both the ones shown and the
    // ones enabled, in Tab order.
    const QStringList connectedButtons{l->signOut(), l->restoreFromCloud(), l->backupToCloud()};
    // A store without configuration shows only its title and a line naming the store, with no
    // buttons at all.
    QTest::newRow("not configured") << google << int(State::notConfigured) << "" << l->googleDriveSyncTitle()
                                    << l->cloudStoreNotConfigured(QStringLiteral("Google Drive")) << QStringList()
                                    << QStringList() << "";
    QTest::newRow("signed out: Google Drive")
        << google << int(State::signedOut) << "" << l->googleDriveSyncTitle() << l->googleDriveSyncDescription()
        << QStringList{l->signInWithGoogle()} << QStringList{l->signInWithGoogle()} << "";
    QTest::newRow("signed out: OneDrive")
        << one << int(State::signedOut) << "" << l->oneDriveSyncTitle() << l->oneDriveSyncDescription()
        << QStringList{l->signInWithOneDrive()} << QStringList{l->signInWithOneDrive()} << "";
    QTest::newRow("signed out: iCloud Drive")
        << icloud << int(State::signedOut) << "" << l->iCloudSyncTitle() << l->iCloudSyncDescription()
        << QStringList{l->signInWithICloud()} << QStringList{l->signInWithICloud()} << "";
    // Another store's sign-in does not hold this one's button.
    QTest::newRow("signed out while another store works")
        << one << int(State::signedOut) << "any" << l->oneDriveSyncTitle() << l->oneDriveSyncDescription()
        << QStringList{l->signInWithOneDrive()} << QStringList{l->signInWithOneDrive()} << "";
    // Signing in needs both flags: the single button's text turns into syncInProgress, it is
    // disabled, and it shows the spinner.
    QTest::newRow("signing in") << one << int(State::signedOut) << "store any" << l->oneDriveSyncTitle()
                                << l->oneDriveSyncDescription() << QStringList{l->syncInProgress()} << QStringList()
                                << l->syncInProgress();
    // The service asked for the sign-in to be repeated: the card says so and offers it.
    QTest::newRow("sign in again: OneDrive")
        << one << int(State::signInAgain) << "" << l->oneDriveSyncTitle()
        << l->cloudSignInAgain(QStringLiteral("OneDrive")) << QStringList{l->signInWithOneDrive()}
        << QStringList{l->signInWithOneDrive()} << "";
    // Blocked shows no buttons; its line names the store that viewOf marks as active.
    QTest::newRow("another store in use")
        << google << int(State::blocked) << "" << l->googleDriveSyncTitle()
        << l->cloudProviderAlreadyConnected(QStringLiteral("OneDrive")) << QStringList() << QStringList() << "";
    QTest::newRow("connected") << one << int(State::connected) << "" << l->oneDriveSyncTitle()
                               << l->connectedAs(QStringLiteral("ada@example.org")) << connectedButtons
                               << connectedButtons << "";
    // During a backup the backup button's text becomes backupInProgress and carries the spinner,
    // while all three buttons are disabled.
    QTest::newRow("connected, backing up") << one << int(State::connected) << "any backup" << l->oneDriveSyncTitle()
                                           << l->connectedAs(QStringLiteral("ada@example.org"))
                                           << QStringList{l->signOut(), l->restoreFromCloud(), l->backupInProgress()}
                                           << QStringList() << l->backupInProgress();
    QTest::newRow("connected, restoring")
        << google << int(State::connected) << "any restore" << l->googleDriveSyncTitle()
        << l->connectedAs(QStringLiteral("ada@example.org"))
        << QStringList{l->signOut(), l->restoreInProgress(), l->backupToCloud()} << QStringList()
        << l->restoreInProgress();
    // A sign-in of another store holds the backup and restore of this one too.
    QTest::newRow("connected while another store signs in")
        << google << int(State::connected) << "any" << l->googleDriveSyncTitle()
        << l->connectedAs(QStringLiteral("ada@example.org")) << connectedButtons << QStringList() << "";
}

void CloudCardTest::showsItsState()
{
    QFETCH(int, provider);
    QFETCH(int, state);
    QFETCH(QString, flags);
    QFETCH(QString, title);
    QFETCH(QString, line);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, enabled);
    QFETCH(QString, busy);
    Window w(viewOf(provider, state, flags));
    // Without an active window, Tab and focus would not move, and the Tab chain check would fail.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));

    QStringList texts;
    for (const QLabel *label : w.card->findChildren<QLabel *>())
        texts << label->text();
    // On failure the message lists every label text, separated by " | ".
    QVERIFY2(texts.contains(title), qPrintable(texts.join(QLatin1String(" | "))));
    QVERIFY2(texts.contains(line), qPrintable(texts.join(QLatin1String(" | "))));
    // The connected line must come from the label named CloudAccount, not just from any label.
    if (State(state) == State::connected)
        QCOMPARE(w.card->findChild<QLabel *>(QStringLiteral("CloudAccount"))->text(), line);

    QStringList shown, active, spinning;
    for (KitButton *b : w.card->findChildren<KitButton *>()) {
        shown << b->text();
        if (b->isEnabled())
            active << b->text();
        if (b->isBusy())
            spinning << b->text();
        // Every button's accessible name must equal its visible text, in every state.
        QCOMPARE(b->accessibleName(), b->text());
    }
    // The order in which findChildren returns the buttons must equal the table's Tab order.
    QCOMPARE(shown, buttons);
    QCOMPARE(active, enabled);
    // An empty busy column means no button may spin; otherwise exactly that one button must.
    QCOMPARE(spinning, busy.isEmpty() ? QStringList() : QStringList{busy});
    // Tab reaches every button that can be pressed, in reading order, and nothing else.
    QCOMPARE(w.tabChain(), enabled);
}

// Drives a TransferProgress by hand and checks the card's text and bar after each report.
void CloudCardTest::transferLineFollowsTheProgress()
{
    const auto l = en();
    // Declared before the window, so it is destroyed after the card that holds a pointer to it.
    TransferProgress progress;
    CloudCard::View view = viewOf(int(CloudProvider::googleDrive), int(State::connected), QStringLiteral("any backup"));
    view.progress = &progress;
    view.language = QStringLiteral("en");
    Window w(view);
    auto *text = w.card->findChild<QLabel *>(QStringLiteral("CloudTransferText"));
    auto *bar = w.card->findChild<QProgressBar *>(QStringLiteral("CloudTransferBar"));
    QVERIFY(text && bar);
    // The line stays hidden until the first progress report.
    QVERIFY(!text->isVisible());
    // 2500 of 10000 bytes gives 25 in both the text and the bar.
    progress.moved(TransferProgress::Phase::uploading, 2500, 10000);
    QCOMPARE(text->text(), l->cloudTransferUploading(25));
    QVERIFY(text->isVisible() && bar->isVisible());
    QCOMPARE(bar->value(), 25);
    // A wait of 2500 ms is shown as 3 seconds, and the bar is hidden while waiting.
    progress.waiting(std::chrono::milliseconds(2500));
    QCOMPARE(text->text(), l->cloudTransferWaiting(3));
    QVERIFY(!bar->isVisible());
    progress.moved(TransferProgress::Phase::downloading, 10000, 10000);
    QCOMPARE(text->text(), l->cloudTransferDownloading(100));
    // Finishing hides both the text and the bar.
    progress.finished();
    QVERIFY(!text->isVisible() && !bar->isVisible());
    // Without a backup or restore running there is no line.
    Window idle(viewOf(int(CloudProvider::googleDrive), int(State::connected), QString()));
    // Without a transfer flag the label is never created, rather than just hidden.
    QVERIFY(!idle.card->findChild<QLabel *>(QStringLiteral("CloudTransferText")));
}

// Each row presses one button and lists the signals that must follow.
void CloudCardTest::buttonsAsk_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key"); // 0: a mouse click
    QTest::addColumn<QStringList>("emitted");

    const auto l = en();
    const int google = int(CloudProvider::googleDrive), one = int(CloudProvider::oneDrive);
    const int signedOut = int(State::signedOut), connected = int(State::connected);
    // Space, Return and keypad Enter are each checked as a way to press a button.
    QTest::newRow("sign in, Space") << google << signedOut << "" << l->signInWithGoogle() << int(Qt::Key_Space)
                                    << QStringList{"connectRequested"};
    QTest::newRow("sign in, Enter") << one << signedOut << "" << l->signInWithOneDrive() << int(Qt::Key_Return)
                                    << QStringList{"connectRequested"};
    QTest::newRow("sign in, keypad Enter")
        << one << signedOut << "" << l->signInWithOneDrive() << int(Qt::Key_Enter) << QStringList{"connectRequested"};
    QTest::newRow("sign in, click") << one << signedOut << "" << l->signInWithOneDrive() << 0
                                    << QStringList{"connectRequested"};
    QTest::newRow("sign out, Space") << one << connected << "" << l->signOut() << int(Qt::Key_Space)
                                     << QStringList{"signOutRequested"};
    QTest::newRow("sign out, click") << one << connected << "" << l->signOut() << 0 << QStringList{"signOutRequested"};
    QTest::newRow("restore, Enter") << google << connected << "" << l->restoreFromCloud() << int(Qt::Key_Return)
                                    << QStringList{"restoreRequested"};
    QTest::newRow("back up, Space") << google << connected << "" << l->backupToCloud() << int(Qt::Key_Space)
                                    << QStringList{"backupRequested"};
    QTest::newRow("back up, click") << google << connected << "" << l->backupToCloud() << 0
                                    << QStringList{"backupRequested"};
    // While something runs the buttons ask nothing.
    QTest::newRow("sign in while signing in")
        << one << signedOut << "store any" << l->syncInProgress() << 0 << QStringList();
    QTest::newRow("sign out while backing up")
        << one << connected << "any backup" << l->signOut() << 0 << QStringList();
    QTest::newRow("back up while backing up")
        << one << connected << "any backup" << l->backupInProgress() << 0 << QStringList();
    QTest::newRow("restore while restoring")
        << one << connected << "any restore" << l->restoreInProgress() << 0 << QStringList();
}

void CloudCardTest::buttonsAsk()
{
    QFETCH(int, provider);
    QFETCH(int, state);
    QFETCH(QString, flags);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QStringList, emitted);
    Window w(viewOf(provider, state, flags));
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    KitButton *target = w.button(button);
    // Fails with the missing button's text.
    QVERIFY2(target, qPrintable(button));

    if (key == 0) {
        QTest::mouseClick(target, Qt::LeftButton);
    } else {
        // Reached with Tab, as a keyboard user would.
        w.before->setFocus(Qt::TabFocusReason);
        // Moves focus with up to 8 Tab presses. A disabled button never takes focus and would fail
        // the check below, so keyboard rows only name enabled buttons.
        for (int i = 0; i < 8 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);
        // The int column is cast back to a key code.
        QTest::keyClick(target, Qt::Key(key));
    }
    // Enter presses with the button's short animation; wait for the click it ends in.
    if (!emitted.isEmpty())
        QVERIFY(QTest::qWaitFor([&] { return !w.emitted().isEmpty(); }, 2000));
    else
        QTest::qWait(200);
    // Compares the whole list, so the expected signal must fire exactly once and no other signal
    // may fire.
    QCOMPARE(w.emitted(), emitted);
}

// Each row gives a language and a state; the rows cover Arabic and English.
void CloudCardTest::textsReadInTheLayoutsDirection_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("state");

    // The Arabic texts of these states open with the store's Latin name.
    QTest::newRow("ar, not configured") << "ar" << int(State::notConfigured);
    QTest::newRow("ar, another store in use") << "ar" << int(State::blocked);
    QTest::newRow("ar, connected") << "ar" << int(State::connected);
    QTest::newRow("en, not configured") << "en" << int(State::notConfigured);
    QTest::newRow("en, connected") << "en" << int(State::connected);
}

// Builds the card under a parent with the matching layout direction and checks each non-empty
// label's direction.
void CloudCardTest::textsReadInTheLayoutsDirection()
{
    QFETCH(QString, language);
    QFETCH(int, state);
    const auto l = lookupAppLocalizations(language);
    const bool rightToLeft = language == QLatin1String("ar");
    // Always Google Drive with no work running; only the state and the language vary.
    const CloudCard::View view = viewOf(int(CloudProvider::googleDrive), state, QString());
    QWidget parent;
    // The card is never shown; only its labels are read.
    parent.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    CloudCard card(*l, view, &parent);

    // Starts with the not-configured line and replaces it for blocked and connected. For blocked
    // it uses the OneDrive name that viewOf sets.
    QString line = l->cloudStoreNotConfigured(QStringLiteral("Google Drive"));
    if (view.state == State::blocked)
        line = l->cloudProviderAlreadyConnected(view.activeStoreName);
    if (view.state == State::connected)
        line = l->connectedAs(view.account);
    QStringList shown;
    for (const QLabel *label : card.findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue; // the marks
        // A plain label aligns and orders its text by the text's own direction.
        QVERIFY2(label->text().isRightToLeft() == rightToLeft, qPrintable(label->text()));
        // Strips the direction mark so that the text can be compared with the plain localized
        // line.
        shown << ParagraphDirection::withoutMark(label->text());
    }
    QVERIFY2(shown.contains(line), qPrintable(shown.join(QLatin1String(" | "))));
}

QTEST_MAIN(CloudCardTest)
#include "tst_cloud_card.moc"
