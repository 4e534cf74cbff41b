#pragma once

#include "models/CategoryPreset.h"
#include "models/ItemPayload.h"
#include "models/PasswordTemplate.h"
#include "models/VaultItem.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <nlohmann/json.hpp>
#include <optional>

class AppLocalizations;
class Clock;
class DatabaseService;

// What the item editor is opened with.
struct AddItemArgs {
    std::optional<VaultItem> item; // the item to edit; none for a new one
    QString categoryType = QStringLiteral("credential");
    std::optional<PasswordTemplate> templ;  // the service template a new item is made from
    std::optional<QString> initialPassword; // a generated password for a new login
};

// The item editor's state apart from its widgets: the values of every input, the loading of an
// existing item's payload, the category switch, one-time-password links, the passkey creation,
// and the save and delete that store the item and close the editor.
class AddItemModel : public QObject {
    Q_OBJECT
public:
    // What the screen tells the user (snack bars and toasts).
    enum class Notice {
        titleRequired,
        usernamePasswordRequired,
        creditCardRequired,
        identityRequired,
        saveFailed,
        writeFailed, // the vault's file could not be written (disk full, read-only, folder gone)
        loadFailed,
        deleteFailed,
        passkeyDomainRequired,
        passkeyCreated,
        itemDeleted,
    };
    Q_ENUM(Notice)

    static const QList<quint32> &palette();

    // localizations: the labels of template fields (their keys do not depend on them).
    AddItemModel(AddItemArgs args, DatabaseService &database, const Clock &clock, const AppLocalizations &localizations,
                 QObject *parent = nullptr);

    const AddItemArgs &args() const { return m_args; }
    bool isExisting() const { return m_args.item.has_value(); }

    // Reads the edited item's payload; for a new item, or an empty payload, it does nothing.
    QCoro::Task<void> load();
    QCoro::Task<void> save();
    // Soft-deletes the edited item (the screen has asked first).
    QCoro::Task<void> deleteItem();
    QCoro::Task<void> createPasskey();

    // ---- state
    QString selectedCategoryType() const { return m_selectedCategoryType; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    std::optional<quint32> selectedColor() const { return m_selectedColor; }
    void setSelectedColor(quint32 color);
    QString tag() const { return m_tag; }
    void setTag(const QString &tag) { m_tag = tag; }
    QString credentialType() const { return m_credentialType; }
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool obscure);

    // The fixed inputs of the login, payment-card and identity forms, by payload key.
    QString fixed(const QString &key) const { return m_fixed.value(key); }
    void setFixed(const QString &key, const QString &text) { m_fixed.insert(key, text); }

    // Generic fields: preset fields, template fields and further payload keys, in order.
    const ItemFieldList &genericFields() const { return m_generic; }
    std::optional<QString> generic(const QString &key) const;
    // Sets the field's text, creating the field when missing.
    void setGeneric(const QString &key, const QString &text);
    bool isFieldObscured(const QString &key) const { return m_obscuredFields.value(key, true); }
    void setFieldObscured(const QString &key, bool obscured);

    QList<ItemCustomField> &customFields() { return m_customFields; }
    const QList<ItemCustomField> &customFields() const { return m_customFields; }
    void addCustomField();
    void removeCustomField(int index);

    const QList<nlohmann::ordered_json> &passwordHistory() const { return m_passwordHistory; }
    QString originalPassword() const { return m_originalPassword; }
    const std::optional<PasskeyCredential> &passkey() const { return m_passkey; }
    void setPasskey(std::optional<PasskeyCredential> passkey);

    bool isSaving() const { return m_isSaving; }
    bool isLoading() const { return m_isLoading; }
    bool loadFailed() const { return m_loadFailed; }
    bool canSave() const { return !m_isSaving && !m_isLoading && !m_loadFailed; }

    // The item's template: the one held, else the one of a "template_" type (then held), else
    // the one whose id is the title without blanks in lower case (not held).
    std::optional<PasswordTemplate> resolveTemplate();
    // The preset of the avatar and the category selector.
    CategoryPreset preset();
    // The generic fields the form shows, in order.
    QList<CustomFieldTemplate> formFields();
    // Whether the passkey card is shown.
    bool showsPasskeyCard() const;

    // A new item's category switch; values of generic fields are dropped, the fixed forms keep
    // theirs. The same type, or an existing item, changes nothing.
    void switchCategory(const QString &categoryType);
    // An otpauth link typed into a hidden field becomes its secret, and fills a blank title and
    // user name from the link. True when the field's text was replaced.
    bool takeOneTimeLink(const QString &key, const QString &text);

    // The password the save compares with the loaded one.
    QString currentPassword() const;

signals:
    // Values changed; the screen redraws what shows them.
    void changed();
    // The form's set of inputs changed (load, category switch, link, passkey); it is rebuilt.
    void formChanged();
    void notice(AddItemModel::Notice notice);
    // The editor closes with this result (true after a save or a deletion).
    void finished(bool result);

private:
    // The content to store and the preset fields that lead it.
    struct Draft {
        ItemPayload content;
        QList<CustomFieldTemplate> presetFields;
    };

    void applyPayload(ItemPayload payload);
    std::optional<PasswordTemplate> templateById(const QString &id) const;
    // The form's content, or none (with the notice given) when a required field is empty.
    std::optional<Draft> buildDraft();
    QCoro::Task<void> persist(Draft draft, QString title);

    AddItemArgs m_args;
    DatabaseService &m_database;
    const Clock &m_clock;
    const AppLocalizations &m_localizations;

    QString m_selectedCategoryType;
    std::optional<PasswordTemplate> m_template;
    QString m_title;
    std::optional<quint32> m_selectedColor;
    QString m_tag = QStringLiteral("General");
    QHash<QString, QString> m_fixed;
    QString m_credentialType = QStringLiteral("website");
    bool m_obscurePassword = true;
    ItemFieldList m_generic;
    QHash<QString, bool> m_obscuredFields;
    QList<ItemCustomField> m_customFields;
    QList<nlohmann::ordered_json> m_passwordHistory;
    QString m_originalPassword;
    std::optional<PasskeyCredential> m_passkey;
    bool m_isSaving = false;
    bool m_isLoading = false;
    bool m_loadFailed = false;
    bool m_isDeleting = false;
};
