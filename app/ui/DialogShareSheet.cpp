/*
 * Implements sharing through Qt dialogs. saveAs opens a save dialog in the documents folder or the
 * home folder and writes the chosen file through PrivateFileWriter. shareText shows the text in a
 * read-only dialog: Copy hands the text to the clipboard service, and Save goes on to saveAs with
 * a file name made from the subject. Both wait on their dialogs through DialogResult.
 */
#include "ui/DialogShareSheet.h"

#include "l10n/AppLocalizations.h"
#include "platform/PrivateFileWriter.h"
#include "services/items/ClipboardService.h"
#include "ui/DialogResult.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <memory>

namespace {

// The documents folder, or the home folder when there is none: a dialog given a folder that
// does not exist opens in the process's working folder instead.
QString defaultFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

// The text's own name for a file: the subject without characters that file systems refuse.
QString textFileName(const QString &subject)
{
    QString name = subject.trimmed();
    // Example: the subject " a/b:c " becomes "a_b_c". Control characters are also replaced with
    // underscores.
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // Leading dots are dropped, so ".notes" becomes "notes". A subject made only of dots or spaces
    // ends up empty and takes the fixed fallback name.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Drennvale");
    return name + QStringLiteral(".txt");
}

} // namespace

DialogShareSheet::DialogShareSheet(QWidget *window, ClipboardService &clipboard)
    : m_window(window), m_clipboard(clipboard)
{
}

QCoro::Task<ShareOutcome> DialogShareSheet::saveAs(QPointer<QWidget> parent, QByteArray content,
                                                   QString suggestedFileName, QString title)
{
    // The starting path joins the default folder with the suggested name, so the dialog opens
    // there with the name already filled in.
    auto *dialog = new QFileDialog(parent, title, QDir(defaultFolder()).filePath(suggestedFileName));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Read at once: the dialog deletes itself when it closes, before this resumes.
    auto chosen = std::make_shared<QString>();
    // The shared_ptr keeps the string alive for this coroutine after the dialog and its connection
    // are gone.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) { *chosen = path; });
    const int result = co_await DialogResult::open(dialog);
    // An accepted dialog with no selected path also counts as cancelled.
    if (result != QDialog::Accepted || chosen->isEmpty())
        co_return ShareOutcome::cancelled;
    PrivateFileWriter::write(*chosen, content);
    co_return ShareOutcome::shared;
}

QCoro::Task<ShareOutcome> DialogShareSheet::shareFile(QByteArray content, QString suggestedFileName, QString text,
                                                      QRect anchor)
{
    Q_UNUSED(anchor); // the dialog is centred on its window
    // An empty text gives the translated default title.
    const QString title = text.isEmpty() ? QObject::tr("Save as…") : text;
    co_return co_await saveAs(m_window, std::move(content), suggestedFileName, title);
}

QCoro::Task<ShareOutcome> DialogShareSheet::shareText(QString text, QString subject, QRect anchor)
{
    Q_UNUSED(anchor);
    auto *dialog = new QDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(subject);
    auto *layout = new QVBoxLayout(dialog);
    auto *view = new QPlainTextEdit(text, dialog);
    view->setReadOnly(true);
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, dialog);
    const AppLocalizations *localizations = AppLocalizations::of(m_window);
    // When no localizations are found for the window, the button falls back to an English label.
    QPushButton *copy = buttons->addButton(localizations ? localizations->copy() : QStringLiteral("Copy"),
                                           QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);

    // 1: copied, 2: save asked; Close rejects.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    QObject::connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, dialog,
                     [dialog] { dialog->done(2); });
    // Close maps to reject, and the resulting 0 falls through to cancelled.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->resize(420, 320);

    const int result = co_await DialogResult::open(dialog);
    if (result == 1) {
        // Copying counts as shared without writing any file.
        m_clipboard.copy(text);
        co_return ShareOutcome::shared;
    }
    if (result == 2)
        co_return co_await saveAs(m_window, text.toUtf8(), textFileName(subject), subject);
    co_return ShareOutcome::cancelled;
}
