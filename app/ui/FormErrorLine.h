#pragma once

#include <QWidget>

class QLabel;

// The line under a form's fields that tells what stops the form: a warning icon and the
// message (the label "ErrorText"), hidden while there is no message.
class FormErrorLine : public QWidget {
public:
    explicit FormErrorLine(QWidget *parent = nullptr);

    // Shows message, or hides the line for an empty one.
    void setMessage(const QString &message);
    // The message shown; empty while the line is hidden.
    QString message() const;
    QLabel *label() const { return m_text; }

private:
    QLabel *m_text;
};
