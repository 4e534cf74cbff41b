/*
 * Tests the share sheet's text and file paths and the private file writer it saves with. Each
 * dialog test builds a DialogShareSheet over a plain window and a ClipboardService. It then queues
 * a zero-delay timer whose callback finds the dialog the sheet opens and answers it as a user
 * would. Finally it runs the share task with TaskRunner::run and checks the ShareOutcome. The
 * timer has to be queued before run is called, because its callback can only fire while run is
 * spinning the event loop. The writer tests read the written file, its mode and its folder listing
 * directly.
 */
#include "platform/PrivateFileWriter.h"
#include "services/items/ClipboardService.h"
#include "ui/DialogShareSheet.h"

#include "support/TaskRunner.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class ShareSheetTest : public QObject {
    Q_OBJECT

private slots:
    void writerIsOwnerOnlyAndAtomic();
    void writerReportsFailure();
    void textCopyGoesThroughTheClipboardService();
    void textClosedIsACancel();
    void fileIsSavedWhereTheUserChooses();
    void fileDialogCancelledIsACancel();
    void fileDialogOpensInDocumentsOrHome_data();
    void fileDialogOpensInDocumentsOrHome();

private:
    // Polls the top-level widgets with QTest::qWaitFor until a visible widget of the requested
    // type shows up, and returns it, or nullptr if the wait times out. The result of qWaitFor is
    // dropped because the null return already carries the failure to the callers' QVERIFY.
    template <typename Dialog> static Dialog *waitForDialog()
    {
        Dialog *found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // QFileDialog derives from QDialog, so asking for QDialog also matches a file
                // dialog; when several match, the one later in the list wins.
                if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }
};

void ShareSheetTest::writerIsOwnerOnlyAndAtomic()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    PrivateFileWriter::write(path, "first");
    // Adding a read bit for others means the second write must set the mode itself rather than
    // keep what the existing file had.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    PrivateFileWriter::write(path, "second");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second"));
    // Mode 0600, even over a file that others could read.
    QCOMPARE(QFileInfo(path).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"backup.json"}));
}

void ShareSheetTest::writerReportsFailure()
{
    QTemporaryDir dir;
    // The parent folders do not exist, so the write is expected to throw ShareSheetError rather
    // than create them or return quietly.
    QVERIFY_THROWS_EXCEPTION(ShareSheetError,
                             PrivateFileWriter::write(dir.filePath(QStringLiteral("missing/folder/x.json")), "x"));
}

void ShareSheetTest::textCopyGoesThroughTheClipboardService()
{
    QWidget window;
    ClipboardService clipboard(60s);
    DialogShareSheet sheet(&window, clipboard);
    QTimer::singleShot(0, [] {
        auto *dialog = waitForDialog<QDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Bank"));
        // The sheet shows the text unchanged and uses the second argument as the window title.
        QCOMPARE(dialog->findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("Title: Bank\nPassword: pw"));
        // The Copy button is found by its visible text among all push buttons in the dialog.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Copy"))
                button->click();
        }
    });
    const ShareOutcome outcome =
        TaskRunner::run(sheet.shareText(QStringLiteral("Title: Bank\nPassword: pw"), QStringLiteral("Bank"), {}));
    QCOMPARE(outcome, ShareOutcome::shared);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Title: Bank\nPassword: pw"));
    // A copy made through the service leaves a pending clear; calling clear ends it before the
    // service goes out of scope.
    QVERIFY(clipboard.hasPendingClear());
    clipboard.clear();
}

void ShareSheetTest::textClosedIsACancel()
{
    QWidget window;
    ClipboardService clipboard(60s);
    DialogShareSheet sheet(&window, clipboard);
    QTimer::singleShot(0, [] {
        auto *dialog = waitForDialog<QDialog>();
        QVERIFY(dialog);
        // Closing through the button box's Close button is the path that must count as a cancel.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
    });
    QCOMPARE(TaskRunner::run(sheet.shareText(QStringLiteral("x"), QStringLiteral("Bank"), {})),
             ShareOutcome::cancelled);
    // A cancelled share must not copy anything, so no clear is scheduled.
    QVERIFY(!clipboard.hasPendingClear());
}

void ShareSheetTest::fileIsSavedWhereTheUserChooses()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("my_backup.json"));
    QWidget window;
    ClipboardService clipboard(60s);
    DialogShareSheet sheet(&window, clipboard);
    QTimer::singleShot(0, [target] {
        auto *dialog = waitForDialog<QFileDialog>();
        QVERIFY(dialog);
        // The dialog opens with the suggested name already selected; only the file name is
        // compared because the folder depends on the environment.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("drennvale_backup.json"));
        dialog->selectFile(target);
        static_cast<QDialog *>(dialog)->accept();
    });
    QCOMPARE(TaskRunner::run(sheet.shareFile("{\"version\":3}", QStringLiteral("drennvale_backup.json"),
                                             QStringLiteral("Drennvale Vault Backup"), {})),
             ShareOutcome::shared);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{\"version\":3}"));
    // Neither the group nor others may read the saved backup.
    QCOMPARE(QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void ShareSheetTest::fileDialogCancelledIsACancel()
{
    QWidget window;
    ClipboardService clipboard(60s);
    DialogShareSheet sheet(&window, clipboard);
    QTimer::singleShot(0, [] {
        auto *dialog = waitForDialog<QFileDialog>();
        QVERIFY(dialog);
        dialog->reject();
    });
    // An empty title still opens the file dialog.
    QCOMPARE(TaskRunner::run(sheet.shareFile("x", QStringLiteral("drennvale_backup.json"), QString(), {})),
             ShareOutcome::cancelled);
}

void ShareSheetTest::fileDialogOpensInDocumentsOrHome_data()
{
    QTest::addColumn<bool>("documentsExists");
    QTest::newRow("documents folder") << true;
    QTest::newRow("no documents folder: home") << false;
}

void ShareSheetTest::fileDialogOpensInDocumentsOrHome()
{
    QFETCH(bool, documentsExists);
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the Documents location and
    // the user-dirs configuration are looked up there and not in the real home.
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("config")));
    if (documentsExists)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    // The old values are saved here and put back before any comparison runs, so a failing check
    // cannot leave the environment or working folder changed.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString oldCurrent = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // The working folder is somewhere else: the dialog must not fall back to it.
    QDir::setCurrent(elsewhere.path());
    // canonicalPath resolves links on both sides. The first row expects home/Documents; the
    // second, with no Documents folder, expects home itself.
    const QString expected =
        QDir(documentsExists ? home.filePath(QStringLiteral("Documents")) : home.path()).canonicalPath();
    QWidget window;
    ClipboardService clipboard(60s);
    DialogShareSheet sheet(&window, clipboard);
    QString shown;
    QTimer::singleShot(0, [&shown] {
        auto *dialog = waitForDialog<QFileDialog>();
        QVERIFY(dialog);
        shown = dialog->directory().canonicalPath();
        dialog->reject();
    });
    const ShareOutcome outcome = TaskRunner::run(sheet.shareFile("x", QStringLiteral("drennvale_backup.json"), {}, {}));
    QDir::setCurrent(oldCurrent);
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    QCOMPARE(outcome, ShareOutcome::cancelled);
    QCOMPARE(shown, expected);
}

QTEST_MAIN(ShareSheetTest)
#include "tst_share_sheet.moc"
