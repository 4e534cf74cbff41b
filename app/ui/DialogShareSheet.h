#pragma once

#include "platform/ShareSheet.h"

#include <QPointer>
#include <QWidget>

class ClipboardService;

// The share sheet on this desktop: a file goes through a "Save as…" dialog and is written
// owner-only; a text is shown in a small dialog with Copy (through the clipboard service, so
// it is cleared later) and Save….
class DialogShareSheet final : public ShareSheet {
public:
    DialogShareSheet(QWidget *window, ClipboardService &clipboard);

    QCoro::Task<ShareOutcome> shareText(QString text, QString subject, QRect anchor) override;
    QCoro::Task<ShareOutcome> shareFile(QByteArray content, QString suggestedFileName, QString text,
                                        QRect anchor) override;

private:
    // Asks where to save and writes there; cancelled when the user closes the dialog.
    static QCoro::Task<ShareOutcome> saveAs(QPointer<QWidget> parent, QByteArray content, QString suggestedFileName,
                                            QString title);

    QPointer<QWidget> m_window;
    ClipboardService &m_clipboard;
};
