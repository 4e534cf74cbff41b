#pragma once

#include "features/editor/AddItemModel.h"
#include "ui/KitButton.h"

#include <QWidget>
#include <memory>

class AddItemForm;
class AddItemSheets;
class AppProviders;
class FocusScrollKeeper;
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

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where the focus was in the form: the input's name and its cursor.
    struct FormFocus {
        QString name;
        int cursor = -1;
    };

    void buildBar(QVBoxLayout *layout);
    void buildBanner(QVBoxLayout *layout);
    void buildSaveButton();
    void rebuildSoon();
    void rebuildForm();
    FormFocus formFocus() const;
    void restoreFocus(QWidget *holder, const FormFocus &focus);
    void refresh();
    void refreshAvatar();
    void showNotice(AddItemModel::Notice notice);
    void useGeneratedPassword(const QString &password);
    void placeSaveButton();

    AppProviders &m_providers;
    AddItemArgs m_args;
    std::unique_ptr<AddItemModel> m_model;
    const AppLocalizations *m_l = nullptr;
    std::unique_ptr<AppLocalizations> m_fallback;

    // The form and the sheets work on the model: they go before it.
    std::unique_ptr<AddItemForm> m_form;
    std::unique_ptr<AddItemSheets> m_sheets;

    QLabel *m_barTitle = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_banner = nullptr;
    QScrollArea *m_scroll = nullptr;
    KitButton *m_save = nullptr;
    FocusScrollKeeper *m_focusKeeper = nullptr;
    bool m_rebuildPending = false;
};
