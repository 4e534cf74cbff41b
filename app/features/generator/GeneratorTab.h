#pragma once

#include <QPointer>
#include <QWidget>

class AppProviders;
class PasswordGeneratorSheet;

// The generator on a page of its own: Use copies the password (the clipboard is cleared a
// minute later), the create-item button opens the editor for a new login holding it.
class GeneratorTab : public QWidget {
    Q_OBJECT
public:
    explicit GeneratorTab(AppProviders &providers, QWidget *parent = nullptr);

    PasswordGeneratorSheet *sheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void copyPassword(const QString &password);
    void openEditor(const QString &password);

    AppProviders &m_providers;
    PasswordGeneratorSheet *m_sheet;
};
