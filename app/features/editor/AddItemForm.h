#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class AddItemModel;
class AppLocalizations;
class AppProviders;
class ItemAvatar;
class QLineEdit;
class QWidget;
struct CustomFieldTemplate;

// The item editor's form, built anew whenever its shape changes: avatar, category selector,
// title, the category's inputs, passkey card, tag, metadata card and custom fields, each input
// writing into the AddItemModel. It keeps the inputs of the last form by payload key; the
// sheets its buttons open are asked for by its signals.
class AddItemForm : public QObject {
    Q_OBJECT
public:
    // screen: the editor the form is shown in (its pixel ratio draws the icons).
    AddItemForm(AppProviders &providers, AddItemModel &model, const AppLocalizations &l, QWidget &screen);

    // A new form in a holder for the editor's scroll area; the inputs of the one before are
    // forgotten.
    QWidget *build();
    QLineEdit *input(const QString &key) const;
    ItemAvatar *avatar() const { return m_avatar; }
    // The echo of the password, security-code and PIN inputs as the model has it.
    void showPasswordEcho(bool obscured);
    // The password, security-code and PIN inputs hide or show their text together.
    void setPasswordsObscured(bool obscured);
    // The index of the custom field just added, once, or -1.
    int takeAddedCustomField();
    // Local time in the UI language's numeric date with the whole year, then 24-hour hours
    // and minutes.
    static QString formatTimestamp(qint64 ms, const QString &languageCode);

signals:
    void categoryPickerRequested();
    void generatorRequested();
    void colorSheetRequested();
    void historySheetRequested();

private:
    QWidget *buildHolder();
    QWidget *buildCategorySelector(QWidget *parent);
    QWidget *buildFixedForm(QWidget *parent);
    QWidget *buildGenericField(const CustomFieldTemplate &field, QWidget *parent);
    QWidget *buildObscuredField(const QString &key, const QString &title, QWidget *parent);
    QWidget *buildSeedHeading(const QString &title, QWidget *parent);
    QWidget *buildPasswordInput(const QString &key, bool withGenerate, QWidget *parent);
    QWidget *buildTextInput(const QString &key, const QString &caption, bool fixed, int lines, QWidget *parent);
    QWidget *buildPasskeyCard(QWidget *parent);
    QWidget *buildTagRow(QWidget *parent);
    QWidget *buildMetadataCard(QWidget *parent);
    QWidget *buildCustomFields(QWidget *parent);
    QWidget *buildCustomFieldRow(int index, QWidget *parent);

    AppProviders &m_providers;
    AddItemModel &m_model;
    const AppLocalizations &m_l;
    QWidget &m_screen;
    ItemAvatar *m_avatar = nullptr;
    QList<QPointer<QLineEdit>> m_obscurable; // the password, security-code and PIN inputs
    QHash<QString, QPointer<QLineEdit>> m_inputs;
    int m_addedCustomField = -1; // a custom field just added, shown after the rebuild
};
