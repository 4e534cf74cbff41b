#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QRect>
#include <QString>
#include <stdexcept>

// What the user did with a share sheet.
enum class ShareOutcome {
    shared,    // saved or copied
    cancelled, // closed without doing either
};

// The share sheet failed (for example the chosen file could not be written). The message names
// the failure, never the content.
class ShareSheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system share sheet. Content never travels through a URL or a command line: a file is
// offered for saving where the user chooses, a text is shown with Copy and Save. The anchor is
// the rectangle of the window the sheet belongs to (may be empty).
class ShareSheet {
public:
    virtual ~ShareSheet() = default;

    // A text with its subject (the sheet's title and the suggested file name).
    virtual QCoro::Task<ShareOutcome> shareText(QString text, QString subject, QRect anchor) = 0;
    // A file's bytes under a suggested name, with an accompanying text; written owner-only.
    virtual QCoro::Task<ShareOutcome> shareFile(QByteArray content, QString suggestedFileName, QString text,
                                                QRect anchor) = 0;
};
