#pragma once

#include <QToolButton>

// The language icon button with its menu of the thirteen languages, each under its own name,
// the current one marked.
class LanguageButton : public QToolButton {
    Q_OBJECT
public:
    explicit LanguageButton(QWidget *parent = nullptr);

    void setCurrentCode(const QString &code);
    QString currentCode() const { return m_current; }

signals:
    void languageChosen(const QString &code);

private:
    void rebuildMenu();

    QString m_current;
};
