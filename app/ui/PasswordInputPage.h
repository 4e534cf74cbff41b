#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AppLocalizations;
class PasswordFieldBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

// The full page that asks for a password outside the access screens. It closes with the text
// exactly as typed (an empty text too, without confirmation) or with nothing when the user
// leaves it; with confirmation both fields must be filled alike first. The fields are emptied
// when the page closes, whichever way.
class PasswordInputPage : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<QString> password)>;

    PasswordInputPage(QString title, QString message, bool requireConfirmation, QWidget *parent = nullptr);
    ~PasswordInputPage() override;

    // Pushes the page on the navigator above context; done gets its result. Without a navigator
    // done gets nothing at once.
    static PasswordInputPage *push(QWidget *context, const QString &title, const QString &message,
                                   bool requireConfirmation, Done done);

    PasswordFieldBox *passwordField() const { return m_password; }
    PasswordFieldBox *confirmField() const { return m_confirm; }
    QPushButton *continueButton() const { return m_continue; }
    QToolButton *closeButton() const { return m_close; }
    // The labels above the two fields.
    QLabel *passwordLabel() const { return m_passwordLabel; }
    QLabel *confirmLabel() const { return m_confirmLabel; }
    QString passwordError() const;
    QString confirmError() const;
    bool isObscured() const { return m_obscure; }
    void setObscured(bool obscured);

    // The confirm action (the button, Enter in the last field).
    void submit();
    // Leaves without a result.
    void close();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The close button and the title; the message, the two fields with their labels and error
    // lines and the continue button; then the fields' hints, Return, Escape and the eye button.
    QHBoxLayout *buildTitleBar(const QString &title, QWidget *parent);
    QScrollArea *buildBody(const QString &message, const AppLocalizations *l);
    void connectFields();
    void finish(std::optional<QString> result);
    void wipeFields();

    bool m_requireConfirmation;
    bool m_obscure = true;
    bool m_finished = false;
    PasswordFieldBox *m_password;
    PasswordFieldBox *m_confirm;
    QLabel *m_passwordLabel;
    QLabel *m_confirmLabel;
    QLabel *m_passwordError;
    QLabel *m_confirmError;
    QPushButton *m_continue;
    QToolButton *m_close;
};
