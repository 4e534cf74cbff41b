#pragma once

#include "platform/ShareSheet.h"

#include <QList>

// A share sheet that records what it was given and answers as told.
class FakeShareSheet final : public ShareSheet {
public:
    struct Shared {
        QByteArray content; // the file's bytes, or the text in UTF-8
        QString name;       // the suggested file name, or the subject
        QString text;       // the accompanying text (files) or the text itself
        QRect anchor;
    };

    ShareOutcome outcome = ShareOutcome::shared;
    bool fail = false;
    QList<Shared> texts;
    QList<Shared> files;

    QCoro::Task<ShareOutcome> shareText(QString text, QString subject, QRect anchor) override
    {
        if (fail)
            throw ShareSheetError("The share sheet could not be opened");
        texts.append({text.toUtf8(), subject, text, anchor});
        co_return outcome;
    }

    QCoro::Task<ShareOutcome> shareFile(QByteArray content, QString suggestedFileName, QString text,
                                        QRect anchor) override
    {
        if (fail)
            throw ShareSheetError("The share sheet could not be opened");
        files.append({content, suggestedFileName, text, anchor});
        co_return outcome;
    }
};
