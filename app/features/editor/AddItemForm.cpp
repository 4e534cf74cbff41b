/*
 * Builds the item editor's widget tree from an AddItemModel and wires each input back into that
 * model. build starts from a styled holder and stacks, in order, the avatar, a category selector
 * for new items without a template, the title, the fixed fields of a legacy category, the
 * category's template fields, an optional passkey card, the tag choice, a metadata card for
 * existing items and the custom fields. Each build clears and refills the key-to-edit map behind
 * input() and the list of obscurable edits. Requests the form can't serve on its own, such as
 * colour, category, generator or history, leave as signals.
 */
#include "features/editor/AddItemForm.h"

#include "features/editor/AddItemModel.h"
#include "features/editor/ItemAvatar.h"
#include "features/editor/PasskeyCardWidget.h"
#include "features/editor/TotpCodeWidget.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "l10n/LocalTimeFormat.h"
#include "models/CategoryPresets.h"
#include "services/items/TotpService.h"
#include "state/AppProviders.h"
#include "ui/AppTheme.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/PageComboBox.h"
#include "ui/ParagraphDirection.h"
#include "ui/PasswordFieldBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// These are the stored tag values. buildTagRow pairs index i with the i-th localized label, so
// their order must match that label list.
const QStringList kEditorTags{QStringLiteral("General"), QStringLiteral("Personal"), QStringLiteral("Work"),
                              QStringLiteral("Finance")};

// The height of every one-line input of the form.
constexpr int kEditorInputHeight = 44;

// Builds the bold 13 px caption placed above an input.
QLabel *editorCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 13px;"));
    // A Latin caption ("CVV") would otherwise stand at the left of a right-to-left form.
    label->setAlignment(ParagraphDirection::leadingEdge(label->layoutDirection()) | Qt::AlignVCenter);
    return label;
}

// A keystroke inserts at most one character where the cursor is (replacing a selection or
// not); a paste or a drop inserts more at once, and setting the text replaces it.
bool editorChangeIsPaste(const QString &before, const QString &after)
{
    // Counts the common prefix, then the common suffix within what is left, so the two never
    // overlap. The characters in after that lie between them are what was inserted.
    qsizetype prefix = 0;
    const qsizetype shorter = qMin(before.size(), after.size());
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    // Example: "abc" to "abXc" gives prefix 2 and suffix 1, so 4-2-1 = 1 inserted, a keystroke;
    // "abc" to "abXYZc" gives 3, a paste. Deletions give zero or less, and typing over a selection
    // gives 1.
    return after.size() - prefix - suffix > 1;
}

// A vertical stack with zero margins; callers reach its QVBoxLayout through layout().
QWidget *editorColumn(QWidget *parent, int spacing = 6)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

} // namespace

// Constructed with no parent; the model, the localization and the screen are held by reference, so
// they must outlive the form.
AddItemForm::AddItemForm(AppProviders &providers, AddItemModel &model, const AppLocalizations &l, QWidget &screen)
    : QObject(nullptr), m_providers(providers), m_model(model), m_l(l), m_screen(screen)
{
}

QLineEdit *AddItemForm::input(const QString &key) const
{
    // value() on an unknown key gives a null QPointer, so unknown keys, multi-line keys and
    // deleted edits all return nullptr.
    return m_inputs.value(key).data();
}

void AddItemForm::showPasswordEcho(bool obscured)
{
    // Sets the echo directly on each obscurable edit, skipping entries whose edit has already been
    // deleted.
    for (const auto &edit : std::as_const(m_obscurable)) {
        if (edit)
            edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    }
}

void AddItemForm::setPasswordsObscured(bool obscured)
{
    for (const auto &other : std::as_const(m_obscurable)) {
        // Unlike showPasswordEcho, this goes through each edit's PasswordFieldBox parent; edits
        // whose parent is not such a box are skipped.
        if (auto *box = other ? qobject_cast<PasswordFieldBox *>(other->parentWidget()) : nullptr)
            box->setObscured(obscured);
    }
}

int AddItemForm::takeAddedCustomField()
{
    // Hands out the index recorded by the add button and resets it to -1, so each added field is
    // reported once; -1 means none is pending.
    return std::exchange(m_addedCustomField, -1);
}

QString AddItemForm::formatTimestamp(qint64 ms, const QString &languageCode)
{
    return LocalTimeFormat::dateAndTime(ms, languageCode);
}

QWidget *AddItemForm::build()
{
    // Cleared first so that m_obscurable doesn't grow with each rebuild and keys missing from the
    // new form don't linger.
    m_inputs.clear();
    m_obscurable.clear();
    QWidget *holder = buildHolder();
    auto *form = editorColumn(holder, 14);
    form->setMaximumWidth(650);
    // buildHolder always installs a QHBoxLayout, which is what this cast relies on; the form
    // column is capped at 650 px and aligned to the top.
    static_cast<QHBoxLayout *>(holder->layout())->addWidget(form, 1, Qt::AlignTop);
    auto *layout = static_cast<QVBoxLayout *>(form->layout());

    m_avatar = new ItemAvatar(form);
    // Only an existing item has an id, and the avatar gets a per-item tag built from it.
    if (m_model.isExisting())
        m_avatar->setProperty("sharedTag", QStringLiteral("vault_item_icon_") + m_model.args().item->id);
    connect(m_avatar, &ItemAvatar::clicked, this, &AddItemForm::colorSheetRequested);
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);

    // A new item gets the category selector only when resolveTemplate returns nothing; existing
    // items never get it.
    if (!m_model.isExisting() && !m_model.resolveTemplate())
        layout->addWidget(buildCategorySelector(form));

    layout->addWidget(buildTextInput(QStringLiteral("__title"), m_l.titleLabel(), false, 1, form));
    // Non-legacy categories return nullptr here and get their inputs from formFields instead.
    if (QWidget *fixed = buildFixedForm(form))
        layout->addWidget(fixed);
    for (const CustomFieldTemplate &field : m_model.formFields())
        layout->addWidget(buildGenericField(field, form));

    if (m_model.showsPasskeyCard())
        layout->addWidget(buildPasskeyCard(form));
    layout->addWidget(buildTagRow(form));
    if (m_model.isExisting())
        layout->addWidget(buildMetadataCard(form));
    layout->addWidget(buildCustomFields(form));
    return holder;
}

QWidget *AddItemForm::buildHolder()
{
    auto *holder = new QWidget;
    const AppTheme::Colors &colors = AppTheme::current();
    // Every input of the form, the secret ones and the selectors included, has the same box:
    // one height (kEditorInputHeight), fill, border and corner.
    holder->setStyleSheet(
        QStringLiteral(
            "QLineEdit[editorInput=\"true\"], QPlainTextEdit, QComboBox#TagChoice, QPushButton#CategorySelector"
            " { background: %1; border: 1px solid %2; border-radius: 12px; padding: 0 12px; color: %4; }"
            "QFrame#FieldBox { border-radius: 12px; }"
            "QFrame#NotesBox { background: %1; border: 1px solid %2; border-radius: 12px; }"
            "QPlainTextEdit[bare=\"true\"] { background: transparent; border: none; padding: 0 12px 0 8px; }"
            "QComboBox#TagChoice::drop-down { border: none; width: 28px; }"
            "QPushButton#CategorySelector { text-align: left; }"
            "QPushButton#CategorySelector:focus, QComboBox#TagChoice:focus { border: 1.5px solid %3; }"
            "QPushButton#GenerateButton { background: transparent; color: %3; border: 1px solid %3;"
            " border-radius: 12px; padding: 0 16px; font-size: 13px; font-weight: 600; }"
            "QPushButton#GenerateButton:hover { background: %5; }"
            "QPushButton#GenerateButton:focus { border: 2px solid %3; }")
            .arg(AppTheme::css(colors.fieldFill), AppTheme::css(colors.fieldBorder), AppTheme::css(AppTheme::primary),
                 AppTheme::css(colors.textMain), AppTheme::css(AppTheme::withAlpha(AppTheme::primary, 0.10))));
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(16, 8, 16, 96);
    return holder;
}

QWidget *AddItemForm::buildCategorySelector(QWidget *parent)
{
    const CategoryPreset preset = m_model.preset();
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("CategorySelector"));
    // The preset's colour square with its icon in white, as the picker's tiles show it.
    const qreal ratio = m_screen.devicePixelRatioF();
    QPixmap square(QSize(28, 28) * ratio);
    square.setDevicePixelRatio(ratio);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(preset.color));
        painter.drawRoundedRect(QRectF(0, 0, 28, 28), 8, 8);
        // An 18 px icon at (5, 5) is centred in the 28 px square, since 5 + 18 + 5 = 28.
        painter.drawPixmap(QPointF(5, 5), MaterialIcon::pixmap(preset.icon.name, 18, Qt::white, ratio));
    }
    button->setIcon(QIcon(square));
    button->setIconSize(QSize(28, 28));
    button->setText(CategoryPresetTitleLookup::lookupCategoryPresetTitle(m_l, preset.nameKey) + QStringLiteral("  ▾"));
    button->setFixedHeight(kEditorInputHeight);
    connect(button, &QPushButton::clicked, this, &AddItemForm::categoryPickerRequested);
    return button;
}

QWidget *AddItemForm::buildTextInput(const QString &key, const QString &text, bool fixed, int lines, QWidget *parent)
{
    auto *box = editorColumn(parent);
    box->layout()->addWidget(editorCaption(text, box));
    // The value source follows the key: the reserved __title key reads the title, fixed keys read
    // the legacy fields, and other keys read the generic map, with an empty string for a missing
    // entry.
    const QString value = key == QLatin1String("__title") ? m_model.title()
                          : fixed                         ? m_model.fixed(key)
                                                          : m_model.generic(key).value_or(QString());
    // Writes edits back by the same rule; key and fixed are captured by value because the lambda
    // outlives this call.
    const auto store = [this, key, fixed](const QString &typed) {
        if (key == QLatin1String("__title"))
            m_model.setTitle(typed);
        else if (fixed)
            m_model.setFixed(key, typed);
        else
            m_model.setGeneric(key, typed);
    };
    if (lines > 1) {
        auto *edit = new QPlainTextEdit(value, box);
        edit->setObjectName(QStringLiteral("Input_") + key);
        edit->setTabChangesFocus(true);
        // The height grows by 22 px per line plus 20, so three lines give 86 px.
        edit->setFixedHeight(lines * 22 + 20);
        // QPlainTextEdit has no textEdited, so programmatic text changes are stored as well.
        connect(edit, &QPlainTextEdit::textChanged, this, [edit, store] { store(edit->toPlainText()); });
        // Legacy multi-line fields such as notes keep the plain box; only generic multi-line
        // fields get the frame with the notes icon.
        if (fixed) {
            box->layout()->addWidget(edit);
            return box;
        }
        // A category's own multi-line field carries the notes icon inside its box.
        auto *frame = new QFrame(box);
        frame->setObjectName(QStringLiteral("NotesBox"));
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(12, 10, 0, 0);
        row->setSpacing(0);
        auto *icon = new QLabel(frame);
        icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("notes"), 20, AppTheme::current().textSecondary,
                                             m_screen.devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        // Moved into the frame, and the bare property switches it to the transparent, borderless
        // style so that the frame draws the box.
        edit->setParent(frame);
        edit->setProperty("bare", true);
        row->addWidget(edit, 1);
        box->layout()->addWidget(frame);
        return box;
    }
    auto *edit = new QLineEdit(value, box);
    edit->setObjectName(QStringLiteral("Input_") + key);
    edit->setFixedHeight(kEditorInputHeight);
    edit->setProperty("editorInput", true);
    if (key == QLatin1String("__title"))
        edit->setPlaceholderText(m_l.titleHint());
    // textEdited fires only on user edits, so setting the text in code never writes back into the
    // model.
    connect(edit, &QLineEdit::textEdited, this, store);
    box->layout()->addWidget(edit);
    // Only single-line edits are registered, because multi-line ones return earlier and can't be
    // found through input().
    m_inputs.insert(key, edit);
    return box;
}

QWidget *AddItemForm::buildPasswordInput(const QString &key, bool withGenerate, QWidget *parent)
{
    auto *field = new PasswordFieldBox(QStringLiteral("lock"), true, parent);
    field->setFixedHeight(kEditorInputHeight);
    field->setToggleTooltips(m_l.uiShowPassword(), m_l.uiHidePassword());
    QLineEdit *edit = field->edit();
    edit->setObjectName(QStringLiteral("Input_") + key);
    field->toggle()->setProperty("focusKey", QStringLiteral("Eye_") + key);
    edit->setText(m_model.fixed(key));
    edit->setPlaceholderText(QString());
    // All legacy password fields share one model flag; toggling any of them flips it and applies
    // it to every obscurable edit through setPasswordsObscured.
    field->setObscured(m_model.obscurePassword());
    connect(edit, &QLineEdit::textEdited, this, [this, key](const QString &typed) { m_model.setFixed(key, typed); });
    connect(field, &PasswordFieldBox::toggleRequested, this, [this] {
        m_model.setObscurePassword(!m_model.obscurePassword());
        setPasswordsObscured(m_model.obscurePassword());
    });
    // Recorded so that the shared toggle and showPasswordEcho reach this edit.
    m_obscurable.append(edit);
    m_inputs.insert(key, edit);
    if (!withGenerate)
        return field;
    // With generate, the field shares a row with a button that only emits generatorRequested and
    // fills nothing in itself.
    auto *row = new QWidget(parent);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(field, 1);
    auto *generate = new QPushButton(m_l.generate(), row);
    generate->setObjectName(QStringLiteral("GenerateButton"));
    generate->setFixedHeight(kEditorInputHeight);
    connect(generate, &QPushButton::clicked, this, &AddItemForm::generatorRequested);
    rowLayout->addWidget(generate);
    return row;
}

QWidget *AddItemForm::buildFixedForm(QWidget *parent)
{
    const QString type = m_model.selectedCategoryType();
    if (!CategoryPresets::isLegacy(type))
        return nullptr;
    auto *box = editorColumn(parent, 14);
    auto *layout = box->layout();
    // Puts an already built input under a caption by moving it into a new column.
    const auto labelled = [&](const QString &text, QWidget *input) {
        auto *part = editorColumn(box);
        part->layout()->addWidget(editorCaption(text, part));
        input->setParent(part);
        part->layout()->addWidget(input);
        return part;
    };
    // Places two labelled parts side by side with equal stretch.
    const auto pair = [&](QWidget *a, QWidget *b) {
        auto *row = new QWidget(box);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // Captions on one line and inputs on the next, whatever either side's height.
        rowLayout->addWidget(a, 1, Qt::AlignTop);
        rowLayout->addWidget(b, 1, Qt::AlignTop);
        return row;
    };
    // Builds a one-line fixed field; the key is a C string so that call sites stay short.
    const auto text = [&](const char *key, const QString &title) {
        return buildTextInput(QLatin1String(key), title, true, 1, box);
    };
    if (type == QLatin1String("credential")) {
        layout->addWidget(text("username", m_l.usernameEmail()));
        layout->addWidget(labelled(m_l.password(), buildPasswordInput(QStringLiteral("password"), true, box)));
        layout->addWidget(text("url", m_l.websiteUrlApp()));
        layout->addWidget(buildTextInput(QStringLiteral("notes"), m_l.notes(), true, 3, box));
    } else if (type == QLatin1String("creditCard")) {
        layout->addWidget(text("cardHolder", m_l.cardholderName()));
        layout->addWidget(text("cardNumber", m_l.cardNumber()));
        // input() finds the edit that text() has just registered. The digit hint only steers input
        // methods and does not restrict what can be typed.
        if (QLineEdit *number = input(QStringLiteral("cardNumber")))
            number->setInputMethodHints(Qt::ImhDigitsOnly);
        // Made in reading order, which is the order Tab follows: the expiry before the security
        // code beside it (arguments of one call are made in no fixed order).
        QWidget *expiry = text("expiryDate", m_l.expiryMMYY());
        QWidget *cvv = labelled(m_l.cvv(), buildPasswordInput(QStringLiteral("cvv"), false, box));
        layout->addWidget(pair(expiry, cvv));
        layout->addWidget(labelled(m_l.pinOptional(), buildPasswordInput(QStringLiteral("pin"), false, box)));
    } else {
        layout->addWidget(text("fullName", m_l.fullName()));
        layout->addWidget(text("identityNumber", m_l.identityPassportNo()));
        layout->addWidget(text("dateOfBirth", m_l.dateOfBirth()));
        QWidget *issue = text("dateOfIssue", m_l.dateOfIssue());
        QWidget *expiry = text("dateOfExpiry", m_l.dateOfExpiry());
        layout->addWidget(pair(issue, expiry));
    }
    return box;
}

QWidget *AddItemForm::buildGenericField(const CustomFieldTemplate &field, QWidget *parent)
{
    const QString key = field.key;
    const QString title = FieldLabelLookup::lookupFieldLabel(m_l, field.labelKey);
    // A template field missing from the model is first stored as empty, so later reads through
    // generic(key), including the dereference in buildObscuredField, find a value.
    if (!m_model.generic(key))
        m_model.setGeneric(key, QString());
    if (field.type == FieldType::multiline)
        return buildTextInput(key, title, false, 3, parent);
    if (field.type == FieldType::obscured)
        return buildObscuredField(key, title, parent);
    QWidget *box = buildTextInput(key, title, false, 1, parent);
    if (field.type == FieldType::number)
        input(key)->setInputMethodHints(Qt::ImhDigitsOnly);
    return box;
}

QWidget *AddItemForm::buildSeedHeading(const QString &title, QWidget *parent)
{
    auto *heading = new QWidget(parent);
    auto *headingLayout = new QHBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->addWidget(editorCaption(title, heading));
    auto *badge = new QLabel(QStringLiteral("2FA / TOTP"), heading);
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 6px; padding: 1px 6px; "
                                        "font-size: 10px; font-weight: bold;")
                             .arg(AppTheme::css(AppTheme::primary)));
    headingLayout->addWidget(badge);
    headingLayout->addStretch();
    return heading;
}

QWidget *AddItemForm::buildObscuredField(const QString &key, const QString &title, QWidget *parent)
{
    const bool seed = ItemPayloadFormat::isOneTimeSeedKey(key);
    auto *box = editorColumn(parent);
    // buildGenericField has stored an empty value for a missing key, so generic(key) holds a value
    // here.
    const QString seedText = m_model.generic(key)->trimmed();
    TotpCodeWidget *code = nullptr;
    if (seed) {
        code = new TotpCodeWidget(seedText, title, m_providers.clock(), m_providers.clipboard(), box);
        // The code view is visible only when the seed is non-empty and decodes as Base32.
        code->setVisible(!seedText.isEmpty() && TotpService::decodeBase32(seedText).has_value());
        box->layout()->addWidget(code);
        box->layout()->addWidget(buildSeedHeading(title, box));
    } else {
        box->layout()->addWidget(editorCaption(title, box));
    }
    auto *fieldBox = new PasswordFieldBox(seed ? QStringLiteral("shield") : QStringLiteral("lock"), true, box);
    fieldBox->setFixedHeight(kEditorInputHeight);
    // Seed fields recolour the shield icon in the primary colour.
    if (seed)
        fieldBox->setIcon(QStringLiteral("shield"), AppTheme::primary);
    fieldBox->setToggleTooltips(m_l.uiShowPassword(), m_l.uiHidePassword());
    QLineEdit *edit = fieldBox->edit();
    edit->setObjectName(QStringLiteral("Input_") + key);
    fieldBox->toggle()->setProperty("focusKey", QStringLiteral("Eye_") + key);
    edit->setText(*m_model.generic(key));
    // A seed field explains itself; other hidden fields show no hint.
    edit->setPlaceholderText(seed ? m_l.addItemTotpSeedHint() : QString());
    // Each hidden field keeps its own obscured flag in the model, unlike the single flag shared by
    // the legacy password fields.
    fieldBox->setObscured(m_model.isFieldObscured(key));
    connect(fieldBox, &PasswordFieldBox::toggleRequested, this, [this, key, fieldBox] {
        m_model.setFieldObscured(key, !m_model.isFieldObscured(key));
        fieldBox->setObscured(m_model.isFieldObscured(key));
    });
    // Null when the field is not a seed, in which case the code view update below is skipped.
    QPointer<TotpCodeWidget> codeView(code);
    // Shared so that the text from before each change persists between signal calls and feeds the
    // paste check.
    auto before = std::make_shared<QString>(edit->text());
    connect(edit, &QLineEdit::textChanged, this, [this, key, codeView, before](const QString &typed) {
        // A pasted link becomes its secret at once; one typed key by key waits until the
        // field is left, so that no keystroke lands in a form that is being rebuilt.
        const bool pasted = editorChangeIsPaste(*before, typed);
        *before = typed;
        // When takeOneTimeLink accepts the text, the model's generic value is not written here and
        // the code view is left as it is.
        if (pasted && m_model.takeOneTimeLink(key, typed))
            return; // the form is rebuilt with the secret
        m_model.setGeneric(key, typed);
        if (codeView) {
            const QString trimmed = typed.trimmed();
            const bool decodes = !trimmed.isEmpty() && TotpService::decodeBase32(trimmed).has_value();
            codeView->setSecret(trimmed);
            codeView->setVisible(decodes);
        }
    });
    // Leaving the field gives a typed link the same chance to be taken; the result is ignored
    // here.
    connect(edit, &QLineEdit::editingFinished, this,
            [this, key, edit] { (void)m_model.takeOneTimeLink(key, edit->text()); });
    box->layout()->addWidget(fieldBox);
    m_inputs.insert(key, edit);
    return box;
}

QWidget *AddItemForm::buildPasskeyCard(QWidget *parent)
{
    auto *card = new PasskeyCardWidget(m_model.passkey(), m_providers.clipboard(), &m_l, parent);
    // The result of createPasskey is discarded here.
    connect(card, &PasskeyCardWidget::createRequested, this, [this] { (void)m_model.createPasskey(); });
    connect(card, &PasskeyCardWidget::updated, this,
            [this](const PasskeyCredential &passkey) { m_model.setPasskey(passkey); });
    // Removing clears the passkey by setting nullopt.
    connect(card, &PasskeyCardWidget::removeRequested, this, [this] { m_model.setPasskey(std::nullopt); });
    return card;
}

QWidget *AddItemForm::buildTagRow(QWidget *parent)
{
    auto *box = editorColumn(parent);
    box->layout()->addWidget(editorCaption(m_l.tag(), box));
    auto *combo = new PageComboBox(box);
    combo->setObjectName(QStringLiteral("TagChoice"));
    combo->setFixedHeight(kEditorInputHeight);
    const QString shown[4] = {m_l.general(), m_l.personal(), m_l.work(), m_l.finance()};
    for (int i = 0; i < 4; ++i)
        combo->addItem(shown[i], kEditorTags[i]);
    // A stored tag outside the four presets gets its own entry, with the raw value as its label,
    // so that findData finds it. For example, "Travel" appears as a fifth choice instead of being
    // lost.
    if (!kEditorTags.contains(m_model.tag()))
        combo->addItem(m_model.tag(), m_model.tag());
    combo->setCurrentIndex(combo->findData(m_model.tag()));
    // activated fires only on a user choice, so setting the index above doesn't write back into
    // the model.
    connect(combo, &QComboBox::activated, this,
            [this, combo](int index) { m_model.setTag(combo->itemData(index).toString()); });
    box->layout()->addWidget(combo);
    return box;
}

QWidget *AddItemForm::buildMetadataCard(QWidget *parent)
{
    const VaultItem &item = *m_model.args().item;
    // The locale's state is passed to the date formatter for both timestamps.
    const QString locale = m_providers.locale().state();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *updated = new QLabel(m_l.lastUpdated(formatTimestamp(item.updatedAt, locale)), card);
    updated->setObjectName(QStringLiteral("UpdatedAt"));
    layout->addWidget(updated);
    auto *created = new QLabel(m_l.createdDate(formatTimestamp(item.createdAt, locale)), card);
    created->setObjectName(QStringLiteral("CreatedAt"));
    created->setProperty("role", QStringLiteral("secondary"));
    layout->addWidget(created);
    // The history link appears only when the item has earlier passwords.
    if (!m_model.passwordHistory().isEmpty()) {
        auto *link = new KitButton(KitButton::Kind::text, card);
        link->setText(m_l.passwordHistory());
        link->setObjectName(QStringLiteral("TextButton"));
        link->setIconName(QStringLiteral("history"));
        connect(link, &QPushButton::clicked, this, &AddItemForm::historySheetRequested);
        layout->addWidget(link, 0, Qt::AlignLeft);
    }
    return card;
}

QWidget *AddItemForm::buildCustomFields(QWidget *parent)
{
    auto *box = editorColumn(parent, 10);
    const QList<ItemCustomField> &fields = m_model.customFields();
    if (!fields.isEmpty())
        box->layout()->addWidget(editorCaption(m_l.addItemCustomFields(), box));
    for (int i = 0; i < fields.size(); ++i)
        box->layout()->addWidget(buildCustomFieldRow(i, box));
    auto *add = new KitButton(KitButton::Kind::outlined, box);
    add->setText(m_l.addItemAddField());
    add->setObjectName(QStringLiteral("OutlinedButton"));
    add->setIconName(QStringLiteral("add"));
    add->setMinimumHeight(44);
    connect(add, &QPushButton::clicked, this, [this] {
        // The recorded index is the count before adding, which is the new field's position; with
        // two fields it is 2. takeAddedCustomField hands it out once.
        m_addedCustomField = int(m_model.customFields().size());
        m_model.addCustomField();
    });
    box->layout()->addWidget(add);
    return box;
}

QWidget *AddItemForm::buildCustomFieldRow(int i, QWidget *parent)
{
    // This reference is used only while building. The handlers below go by index i and check it
    // against the current size, because the list may have changed since.
    const ItemCustomField &field = m_model.customFields()[i];
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 8, 10);
    auto *top = new QHBoxLayout;
    auto *name = new QLineEdit(field.label, card);
    name->setObjectName(QStringLiteral("CustomFieldName%1").arg(i));
    name->setPlaceholderText(m_l.addItemCustomFieldNameHint());
    name->setProperty("editorInput", true);
    name->setMinimumHeight(40);
    connect(name, &QLineEdit::textEdited, this, [this, i](const QString &typed) {
        if (i < m_model.customFields().size())
            m_model.customFields()[i].label = typed;
    });
    top->addWidget(name, 1);
    auto *remove = new QPushButton(card);
    remove->setObjectName(QStringLiteral("IconButton"));
    remove->setToolTip(m_l.delete_());
    remove->setIcon(MaterialIcon::icon(QStringLiteral("delete_outline"), AppTheme::error));
    connect(remove, &QPushButton::clicked, this, [this, i] { m_model.removeCustomField(i); });
    top->addWidget(remove);
    layout->addLayout(top);
    auto *bottom = new QHBoxLayout;
    auto *value = new QLineEdit(field.value, card);
    value->setObjectName(QStringLiteral("CustomFieldValue%1").arg(i));
    value->setPlaceholderText(m_l.addItemCustomFieldValueHint());
    value->setProperty("editorInput", true);
    value->setMinimumHeight(40);
    value->setEchoMode(field.isObscured ? QLineEdit::Password : QLineEdit::Normal);
    connect(value, &QLineEdit::textEdited, this, [this, i](const QString &typed) {
        if (i < m_model.customFields().size())
            m_model.customFields()[i].value = typed;
    });
    bottom->addWidget(value, 1);
    auto *eye = new QPushButton(card);
    eye->setObjectName(QStringLiteral("IconButton"));
    // value(i) returns a default field when i is out of range, so the refresh never indexes past
    // the end.
    const auto showEye = [this, eye, value, i] {
        const bool hidden = m_model.customFields().value(i).isObscured;
        eye->setToolTip(hidden ? m_l.uiShowPassword() : m_l.uiHidePassword());
        eye->setIcon(MaterialIcon::icon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                        AppTheme::current().textSecondary));
        value->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    };
    // Called once so that the icon, tooltip and echo start out matching the model.
    showEye();
    connect(eye, &QPushButton::clicked, this, [this, i, showEye] {
        if (i < m_model.customFields().size())
            m_model.customFields()[i].isObscured = !m_model.customFields()[i].isObscured;
        showEye();
    });
    bottom->addWidget(eye);
    layout->addLayout(bottom);
    return card;
}
