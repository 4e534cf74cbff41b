#pragma once

#include "features/editor/AddItemModel.h"
#include "ui/KitButton.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class AppProviders;
class ItemAvatar;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The one screen that creates and edits items of every category: app bar, load-failure
// banner, avatar, category selector, title, the category's form, passkey card, tag, metadata
// card, custom fields and the floating save button. Its state is AddItemModel; it closes with
// true after a save or a deletion and with no result on back (Escape). Ctrl+S saves.
class AddItemScreen : public QWidget {
    Q_OBJECT
public:
    AddItemScreen(AppProviders &providers, AddItemArgs args, QWidget *parent = nullptr);
    ~AddItemScreen() override;

    // Builds the form and reads an existing item's payload; call once the screen has its place
    // in the window (it takes the catalogue of the window's language).
    void start();

    AddItemModel *model() const { return m_model.get(); }
    QPushButton *saveButton() const { return m_save; }
    QLineEdit *input(const QString &key) const;
    bool showsBanner() const;
    void goBack();
    void confirmDelete();
    // Local time in the UI language's numeric date with the whole year, then 24-hour hours
    // and minutes.
    static QString formatTimestamp(qint64 ms, const QString &languageCode);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildSoon();
    void rebuildForm();
    void refresh();
    void showNotice(AddItemModel::Notice notice);
    void openCategoryPicker();
    void openGenerator();
    void openColorSheet();
    void openHistorySheet();
    void placeSaveButton();

    QWidget *buildCategorySelector(QWidget *parent);
    QWidget *buildFixedForm(QWidget *parent);
    QWidget *buildGenericField(const CustomFieldTemplate &field, QWidget *parent);
    QWidget *buildPasswordInput(const QString &key, bool withGenerate, QWidget *parent);
    QWidget *buildTextInput(const QString &key, const QString &caption, bool fixed, int lines, QWidget *parent);
    QWidget *buildTagRow(QWidget *parent);
    QWidget *buildMetadataCard(QWidget *parent);
    QWidget *buildCustomFields(QWidget *parent);

    AppProviders &m_providers;
    AddItemArgs m_args;
    std::unique_ptr<AddItemModel> m_model;
    const AppLocalizations *m_l = nullptr;
    std::unique_ptr<AppLocalizations> m_fallback;

    QLabel *m_barTitle = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_banner = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_form = nullptr;
    ItemAvatar *m_avatar = nullptr;
    KitButton *m_save = nullptr;
    QList<QPointer<QLineEdit>> m_obscurable; // the password, security-code and PIN inputs
    QHash<QString, QPointer<QLineEdit>> m_inputs;
    bool m_rebuildPending = false;
    int m_revealCustomField = -1; // a custom field just added, shown after the rebuild
};
