#include "features/editor/AddItemScreen.h"

#include "state/AppProviders.h"
#include "features/editor/CategoryPickerSheet.h"
#include "features/editor/ItemAvatar.h"
#include "features/editor/PasskeyCardWidget.h"
#include "features/editor/PasswordHistorySheet.h"
#include "features/editor/TotpCodeWidget.h"
#include "features/generator/PasswordGeneratorSheet.h"
#include "models/TemplateCategoryStyle.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "l10n/LocalTimeFormat.h"
#include "models/CategoryPresets.h"
#include "services/items/TotpService.h"
#include "ui/AppTheme.h"
#include "ui/DrennToast.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"
#include "ui/SnackBarHost.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QStringList kTags{QStringLiteral("General"), QStringLiteral("Personal"), QStringLiteral("Work"),
                        QStringLiteral("Finance")};

// The height of every one-line input of the form.
constexpr int kInputHeight = 44;

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 13px;"));
    return label;
}

// A keystroke inserts at most one character where the cursor is (replacing a selection or
// not); a paste or a drop inserts more at once, and setting the text replaces it.
bool editorChangeIsPaste(const QString &before, const QString &after)
{
    qsizetype prefix = 0;
    const qsizetype shorter = qMin(before.size(), after.size());
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    return after.size() - prefix - suffix > 1;
}

QWidget *column(QWidget *parent, int spacing = 6)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

} // namespace

AddItemScreen::AddItemScreen(AppProviders &providers, AddItemArgs args, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_args(std::move(args))
{
    setObjectName(QStringLiteral("AddItemScreen"));
}

AddItemScreen::~AddItemScreen() = default;

void AddItemScreen::start()
{
    if (m_model)
        return;
    m_l = AppLocalizations::of(this);
    if (!m_l) {
        m_fallback = lookupAppLocalizations(QStringLiteral("en"));
        m_l = m_fallback.get();
    }
    m_model = std::make_unique<AddItemModel>(m_args, m_providers.database(), m_providers.clock(), *m_l);
    connect(m_model.get(), &AddItemModel::changed, this, &AddItemScreen::refresh);
    connect(m_model.get(), &AddItemModel::formChanged, this, &AddItemScreen::rebuildSoon);
    connect(m_model.get(), &AddItemModel::notice, this, &AddItemScreen::showNotice);
    connect(m_model.get(), &AddItemModel::finished, this, [this](bool result) {
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->top() == this)
            navigator->pop(QVariant(result));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    auto *back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("IconButton"));
    back->setIcon(MaterialIcon::icon(QStringLiteral("arrow_back"), AppTheme::current().textMain));
    connect(back, &QPushButton::clicked, this, &AddItemScreen::goBack);
    barLayout->addWidget(back);
    m_barTitle = new QLabel(m_model->isExisting() ? m_l->editItem() : m_l->addItem(), bar);
    m_barTitle->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    barLayout->addWidget(m_barTitle, 1);
    if (m_model->isExisting()) {
        m_delete = new QPushButton(bar);
        m_delete->setObjectName(QStringLiteral("IconButton"));
        m_delete->setToolTip(m_l->deleteItem());
        m_delete->setIcon(MaterialIcon::icon(QStringLiteral("delete"), AppTheme::error));
        connect(m_delete, &QPushButton::clicked, this, &AddItemScreen::confirmDelete);
        barLayout->addWidget(m_delete);
    }
    layout->addWidget(bar);

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("LoadFailedBanner"));
    m_banner->setWordWrap(true);
    m_banner->setText(m_l->ui2ItemLoadFailed());
    m_banner->setStyleSheet(
        QStringLiteral("background: %1; color: %2; padding: 12px; border-radius: 12px; margin: 0 16px;")
            .arg(AppTheme::css(AppTheme::current().errorContainer), AppTheme::css(AppTheme::current().onError)));
    m_banner->hide();
    layout->addWidget(m_banner);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    m_save = new KitButton(KitButton::Kind::filled, this);
    m_save->setObjectName(QStringLiteral("PrimaryButton"));
    m_save->setIconName(QStringLiteral("check"));
    m_save->setMinimumHeight(52);
    m_save->setText(m_model->isExisting() ? m_l->updateItem() : m_l->saveItem());
    connect(m_save, &QPushButton::clicked, this, [this] { (void)m_model->save(); });
    m_save->show();

    auto *saveShortcut = new QShortcut(QKeySequence::Save, this);
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] { (void)m_model->save(); });

    rebuildForm();
    refresh();
    (void)m_model->load();
}

QLineEdit *AddItemScreen::input(const QString &key) const
{
    return m_inputs.value(key).data();
}

bool AddItemScreen::showsBanner() const
{
    return m_banner && !m_banner->isHidden();
}

void AddItemScreen::goBack()
{
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
}

void AddItemScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        goBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AddItemScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSaveButton();
}

void AddItemScreen::placeSaveButton()
{
    if (!m_save)
        return;
    // No on-screen keyboard covers a desktop window: the button always floats at the bottom.
    const int w = qMin(width() - 32, 650);
    m_save->setGeometry((width() - w) / 2, height() - 52 - 16, w, 52);
    m_save->raise();
}

void AddItemScreen::refresh()
{
    if (!m_model)
        return;
    m_banner->setVisible(m_model->loadFailed());
    m_save->setEnabled(m_model->canSave());
    m_save->setBusy(m_model->isSaving());
    if (m_avatar) {
        const auto found = m_model->resolveTemplate();
        const CategoryPreset preset = m_model->preset();
        const auto chosen = m_model->selectedColor();
        QColor color = QColor::fromRgba(chosen.value_or(preset.color));
        if (found && (!chosen || *chosen == ItemPayloadFormat::kDefaultColor))
            color = QColor::fromRgba(found->brandColor().value_or(
                TemplateCategoryStyle::brandColorForTemplate(found->id, found->categoryId)));
        if (found)
            m_avatar->setLook(color, QString(), found->name, QStringLiteral("assets/logos/") + found->icon);
        else
            m_avatar->setLook(color, preset.icon.name, QString());
    }
    for (const auto &edit : std::as_const(m_obscurable)) {
        if (edit)
            edit->setEchoMode(m_model->obscurePassword() ? QLineEdit::Password : QLineEdit::Normal);
    }
    placeSaveButton();
}

void AddItemScreen::rebuildSoon()
{
    // The widget that asked may be one the rebuild replaces: rebuild after its slot returns.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuildForm();
        refresh();
    });
}

void AddItemScreen::rebuildForm()
{
    // The rebuilt form opens where the old one was, with the focus in the same input.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int scrolledTo = bar->value();
    QString focusName;
    int cursor = -1;
    if (QWidget *focused = window()->focusWidget();
        focused && m_scroll->widget() && m_scroll->widget()->isAncestorOf(focused)) {
        focusName = focused->property("focusKey").toString();
        // A name shared by several widgets (a style's name) does not say which one it was.
        if (focusName.isEmpty() && m_scroll->widget()->findChildren<QWidget *>(focused->objectName()).size() == 1)
            focusName = focused->objectName();
        if (auto *line = qobject_cast<QLineEdit *>(focused))
            cursor = line->cursorPosition();
    }
    m_inputs.clear();
    m_obscurable.clear();
    auto *holder = new QWidget;
    const AppTheme::Colors &colors = AppTheme::current();
    // Every input of the form, the secret ones and the selectors included, has the same box:
    // one height (kInputHeight), fill, border and corner.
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
    auto *form = column(holder, 14);
    form->setMaximumWidth(650);
    outer->addWidget(form, 1, Qt::AlignTop);
    auto *layout = static_cast<QVBoxLayout *>(form->layout());

    m_avatar = new ItemAvatar(form);
    if (m_model->isExisting())
        m_avatar->setProperty("sharedTag", QStringLiteral("vault_item_icon_") + m_model->args().item->id);
    connect(m_avatar, &ItemAvatar::clicked, this, &AddItemScreen::openColorSheet);
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);

    if (!m_model->isExisting() && !m_model->resolveTemplate())
        layout->addWidget(buildCategorySelector(form));

    layout->addWidget(buildTextInput(QStringLiteral("__title"), m_l->titleLabel(), false, 1, form));
    if (QWidget *fixed = buildFixedForm(form))
        layout->addWidget(fixed);
    for (const CustomFieldTemplate &field : m_model->formFields())
        layout->addWidget(buildGenericField(field, form));

    if (m_model->showsPasskeyCard()) {
        auto *card = new PasskeyCardWidget(m_model->passkey(), m_providers.clipboard(), m_l, form);
        connect(card, &PasskeyCardWidget::createRequested, this, [this] { (void)m_model->createPasskey(); });
        connect(card, &PasskeyCardWidget::updated, this,
                [this](const PasskeyCredential &passkey) { m_model->setPasskey(passkey); });
        connect(card, &PasskeyCardWidget::removeRequested, this, [this] { m_model->setPasskey(std::nullopt); });
        layout->addWidget(card);
    }
    layout->addWidget(buildTagRow(form));
    if (m_model->isExisting())
        layout->addWidget(buildMetadataCard(form));
    layout->addWidget(buildCustomFields(form));

    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(holder);
    if (old)
        old->deleteLater();
    m_form = form;
    holder->layout()->activate();
    bar->setValue(scrolledTo);

    if (m_revealCustomField >= 0) {
        // A field just added is shown and takes the typing.
        auto *name = holder->findChild<QLineEdit *>(QStringLiteral("CustomFieldName%1").arg(m_revealCustomField));
        m_revealCustomField = -1;
        if (name) {
            name->setFocus(Qt::OtherFocusReason);
            // Clear of the save button that floats over the bottom of the form.
            m_scroll->ensureWidgetVisible(name->parentWidget(), 0, 52 + 16 + 16);
        }
    } else if (!focusName.isEmpty()) {
        for (QWidget *again : holder->findChildren<QWidget *>()) {
            if (again->objectName() != focusName && again->property("focusKey").toString() != focusName)
                continue;
            again->setFocus(Qt::OtherFocusReason);
            if (auto *line = qobject_cast<QLineEdit *>(again); line && cursor >= 0)
                line->setCursorPosition(cursor);
            break;
        }
    }
}

QWidget *AddItemScreen::buildCategorySelector(QWidget *parent)
{
    const CategoryPreset preset = m_model->preset();
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("CategorySelector"));
    // The preset's colour square with its icon in white, as the picker's tiles show it.
    const qreal ratio = devicePixelRatioF();
    QPixmap square(QSize(28, 28) * ratio);
    square.setDevicePixelRatio(ratio);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(preset.color));
        painter.drawRoundedRect(QRectF(0, 0, 28, 28), 8, 8);
        painter.drawPixmap(QPointF(5, 5), MaterialIcon::pixmap(preset.icon.name, 18, Qt::white, ratio));
    }
    button->setIcon(QIcon(square));
    button->setIconSize(QSize(28, 28));
    button->setText(CategoryPresetTitleLookup::lookupCategoryPresetTitle(*m_l, preset.nameKey) + QStringLiteral("  ▾"));
    button->setFixedHeight(kInputHeight);
    connect(button, &QPushButton::clicked, this, &AddItemScreen::openCategoryPicker);
    return button;
}

QWidget *AddItemScreen::buildTextInput(const QString &key, const QString &text, bool fixed, int lines, QWidget *parent)
{
    auto *box = column(parent);
    box->layout()->addWidget(caption(text, box));
    const QString value = key == QLatin1String("__title") ? m_model->title()
                          : fixed                         ? m_model->fixed(key)
                                                          : m_model->generic(key).value_or(QString());
    const auto store = [this, key, fixed](const QString &typed) {
        if (key == QLatin1String("__title"))
            m_model->setTitle(typed);
        else if (fixed)
            m_model->setFixed(key, typed);
        else
            m_model->setGeneric(key, typed);
    };
    if (lines > 1) {
        auto *edit = new QPlainTextEdit(value, box);
        edit->setObjectName(QStringLiteral("Input_") + key);
        edit->setTabChangesFocus(true);
        edit->setFixedHeight(lines * 22 + 20);
        connect(edit, &QPlainTextEdit::textChanged, this, [edit, store] { store(edit->toPlainText()); });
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
        icon->setPixmap(
            MaterialIcon::pixmap(QStringLiteral("notes"), 20, AppTheme::current().textSecondary, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        edit->setParent(frame);
        edit->setProperty("bare", true);
        row->addWidget(edit, 1);
        box->layout()->addWidget(frame);
        return box;
    }
    auto *edit = new QLineEdit(value, box);
    edit->setObjectName(QStringLiteral("Input_") + key);
    edit->setFixedHeight(kInputHeight);
    edit->setProperty("editorInput", true);
    if (key == QLatin1String("__title"))
        edit->setPlaceholderText(m_l->titleHint());
    connect(edit, &QLineEdit::textEdited, this, store);
    box->layout()->addWidget(edit);
    m_inputs.insert(key, edit);
    return box;
}

QWidget *AddItemScreen::buildPasswordInput(const QString &key, bool withGenerate, QWidget *parent)
{
    auto *field = new PasswordFieldBox(QStringLiteral("lock"), true, parent);
    field->setFixedHeight(kInputHeight);
    field->setToggleTooltips(m_l->uiShowPassword(), m_l->uiHidePassword());
    QLineEdit *edit = field->edit();
    edit->setObjectName(QStringLiteral("Input_") + key);
    field->toggle()->setProperty("focusKey", QStringLiteral("Eye_") + key);
    edit->setText(m_model->fixed(key));
    edit->setPlaceholderText(QString());
    field->setObscured(m_model->obscurePassword());
    connect(edit, &QLineEdit::textEdited, this, [this, key](const QString &typed) { m_model->setFixed(key, typed); });
    connect(field, &PasswordFieldBox::toggleRequested, this, [this] {
        m_model->setObscurePassword(!m_model->obscurePassword());
        for (const auto &other : std::as_const(m_obscurable)) {
            if (auto *box = other ? qobject_cast<PasswordFieldBox *>(other->parentWidget()) : nullptr)
                box->setObscured(m_model->obscurePassword());
        }
    });
    m_obscurable.append(edit);
    m_inputs.insert(key, edit);
    if (!withGenerate)
        return field;
    auto *row = new QWidget(parent);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(field, 1);
    auto *generate = new QPushButton(m_l->generate(), row);
    generate->setObjectName(QStringLiteral("GenerateButton"));
    generate->setFixedHeight(kInputHeight);
    connect(generate, &QPushButton::clicked, this, &AddItemScreen::openGenerator);
    rowLayout->addWidget(generate);
    return row;
}

QWidget *AddItemScreen::buildFixedForm(QWidget *parent)
{
    const QString type = m_model->selectedCategoryType();
    if (!CategoryPresets::isLegacy(type))
        return nullptr;
    auto *box = column(parent, 14);
    auto *layout = box->layout();
    const auto labelled = [&](const QString &text, QWidget *input) {
        auto *part = column(box);
        part->layout()->addWidget(caption(text, part));
        input->setParent(part);
        part->layout()->addWidget(input);
        return part;
    };
    const auto pair = [&](QWidget *a, QWidget *b) {
        auto *row = new QWidget(box);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // Captions on one line and inputs on the next, whatever either side's height.
        rowLayout->addWidget(a, 1, Qt::AlignTop);
        rowLayout->addWidget(b, 1, Qt::AlignTop);
        return row;
    };
    const auto text = [&](const char *key, const QString &title) {
        return buildTextInput(QLatin1String(key), title, true, 1, box);
    };
    if (type == QLatin1String("credential")) {
        layout->addWidget(text("username", m_l->usernameEmail()));
        layout->addWidget(labelled(m_l->password(), buildPasswordInput(QStringLiteral("password"), true, box)));
        layout->addWidget(text("url", m_l->websiteUrlApp()));
        layout->addWidget(buildTextInput(QStringLiteral("notes"), m_l->notes(), true, 3, box));
    } else if (type == QLatin1String("creditCard")) {
        layout->addWidget(text("cardHolder", m_l->cardholderName()));
        layout->addWidget(text("cardNumber", m_l->cardNumber()));
        if (QLineEdit *number = input(QStringLiteral("cardNumber")))
            number->setInputMethodHints(Qt::ImhDigitsOnly);
        layout->addWidget(pair(text("expiryDate", m_l->expiryMMYY()),
                               labelled(m_l->cvv(), buildPasswordInput(QStringLiteral("cvv"), false, box))));
        layout->addWidget(labelled(m_l->pinOptional(), buildPasswordInput(QStringLiteral("pin"), false, box)));
    } else {
        layout->addWidget(text("fullName", m_l->fullName()));
        layout->addWidget(text("identityNumber", m_l->identityPassportNo()));
        layout->addWidget(text("dateOfBirth", m_l->dateOfBirth()));
        layout->addWidget(pair(text("dateOfIssue", m_l->dateOfIssue()), text("dateOfExpiry", m_l->dateOfExpiry())));
    }
    return box;
}

QWidget *AddItemScreen::buildGenericField(const CustomFieldTemplate &field, QWidget *parent)
{
    const QString key = field.key;
    const QString title = FieldLabelLookup::lookupFieldLabel(*m_l, field.labelKey);
    if (!m_model->generic(key))
        m_model->setGeneric(key, QString());
    if (field.type == FieldType::multiline)
        return buildTextInput(key, title, false, 3, parent);
    if (field.type != FieldType::obscured) {
        QWidget *box = buildTextInput(key, title, false, 1, parent);
        if (field.type == FieldType::number)
            input(key)->setInputMethodHints(Qt::ImhDigitsOnly);
        return box;
    }

    const bool seed = ItemPayloadFormat::isOneTimeSeedKey(key);
    auto *box = column(parent);
    const QString seedText = m_model->generic(key)->trimmed();
    TotpCodeWidget *code = nullptr;
    if (seed) {
        code = new TotpCodeWidget(seedText, title, m_providers.clock(), m_providers.clipboard(), box);
        code->setVisible(!seedText.isEmpty() && TotpService::decodeBase32(seedText).has_value());
        box->layout()->addWidget(code);
        auto *heading = new QWidget(box);
        auto *headingLayout = new QHBoxLayout(heading);
        headingLayout->setContentsMargins(0, 0, 0, 0);
        headingLayout->addWidget(caption(title, heading));
        auto *badge = new QLabel(QStringLiteral("2FA / TOTP"), heading);
        badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 6px; padding: 1px 6px; "
                                            "font-size: 10px; font-weight: bold;")
                                 .arg(AppTheme::css(AppTheme::primary)));
        headingLayout->addWidget(badge);
        headingLayout->addStretch();
        box->layout()->addWidget(heading);
    } else {
        box->layout()->addWidget(caption(title, box));
    }
    auto *fieldBox = new PasswordFieldBox(seed ? QStringLiteral("shield") : QStringLiteral("lock"), true, box);
    fieldBox->setFixedHeight(kInputHeight);
    if (seed)
        fieldBox->setIcon(QStringLiteral("shield"), AppTheme::primary);
    fieldBox->setToggleTooltips(m_l->uiShowPassword(), m_l->uiHidePassword());
    QLineEdit *edit = fieldBox->edit();
    edit->setObjectName(QStringLiteral("Input_") + key);
    fieldBox->toggle()->setProperty("focusKey", QStringLiteral("Eye_") + key);
    edit->setText(*m_model->generic(key));
    // A seed field explains itself; other hidden fields show no hint.
    edit->setPlaceholderText(seed ? m_l->addItemTotpSeedHint() : QString());
    fieldBox->setObscured(m_model->isFieldObscured(key));
    connect(fieldBox, &PasswordFieldBox::toggleRequested, this, [this, key, fieldBox] {
        m_model->setFieldObscured(key, !m_model->isFieldObscured(key));
        fieldBox->setObscured(m_model->isFieldObscured(key));
    });
    QPointer<TotpCodeWidget> codeView(code);
    auto before = std::make_shared<QString>(edit->text());
    connect(edit, &QLineEdit::textChanged, this, [this, key, codeView, before](const QString &typed) {
        // A pasted link becomes its secret at once; one typed key by key waits until the
        // field is left, so that no keystroke lands in a form that is being rebuilt.
        const bool pasted = editorChangeIsPaste(*before, typed);
        *before = typed;
        if (pasted && m_model->takeOneTimeLink(key, typed))
            return; // the form is rebuilt with the secret
        m_model->setGeneric(key, typed);
        if (codeView) {
            const QString trimmed = typed.trimmed();
            const bool decodes = !trimmed.isEmpty() && TotpService::decodeBase32(trimmed).has_value();
            codeView->setSecret(trimmed);
            codeView->setVisible(decodes);
        }
    });
    connect(edit, &QLineEdit::editingFinished, this,
            [this, key, edit] { (void)m_model->takeOneTimeLink(key, edit->text()); });
    box->layout()->addWidget(fieldBox);
    m_inputs.insert(key, edit);
    return box;
}

QWidget *AddItemScreen::buildTagRow(QWidget *parent)
{
    auto *box = column(parent);
    box->layout()->addWidget(caption(m_l->tag(), box));
    auto *combo = new QComboBox(box);
    combo->setObjectName(QStringLiteral("TagChoice"));
    combo->setFixedHeight(kInputHeight);
    const QString shown[4] = {m_l->general(), m_l->personal(), m_l->work(), m_l->finance()};
    for (int i = 0; i < 4; ++i)
        combo->addItem(shown[i], kTags[i]);
    if (!kTags.contains(m_model->tag()))
        combo->addItem(m_model->tag(), m_model->tag());
    combo->setCurrentIndex(combo->findData(m_model->tag()));
    connect(combo, &QComboBox::activated, this,
            [this, combo](int index) { m_model->setTag(combo->itemData(index).toString()); });
    box->layout()->addWidget(combo);
    return box;
}

QString AddItemScreen::formatTimestamp(qint64 ms, const QString &languageCode)
{
    return LocalTimeFormat::dateAndTime(ms, languageCode);
}

QWidget *AddItemScreen::buildMetadataCard(QWidget *parent)
{
    const VaultItem &item = *m_model->args().item;
    const QString locale = m_providers.locale().state();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *updated = new QLabel(m_l->lastUpdated(formatTimestamp(item.updatedAt, locale)), card);
    updated->setObjectName(QStringLiteral("UpdatedAt"));
    layout->addWidget(updated);
    auto *created = new QLabel(m_l->createdDate(formatTimestamp(item.createdAt, locale)), card);
    created->setObjectName(QStringLiteral("CreatedAt"));
    created->setProperty("role", QStringLiteral("secondary"));
    layout->addWidget(created);
    if (!m_model->passwordHistory().isEmpty()) {
        auto *link = new KitButton(KitButton::Kind::text, card);
        link->setText(m_l->passwordHistory());
        link->setObjectName(QStringLiteral("TextButton"));
        link->setIconName(QStringLiteral("history"));
        connect(link, &QPushButton::clicked, this, &AddItemScreen::openHistorySheet);
        layout->addWidget(link, 0, Qt::AlignLeft);
    }
    return card;
}

QWidget *AddItemScreen::buildCustomFields(QWidget *parent)
{
    auto *box = column(parent, 10);
    QList<ItemCustomField> &fields = m_model->customFields();
    if (!fields.isEmpty())
        box->layout()->addWidget(caption(m_l->addItemCustomFields(), box));
    for (int i = 0; i < fields.size(); ++i) {
        auto *card = new QFrame(box);
        card->setObjectName(QStringLiteral("Card"));
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 10, 8, 10);
        auto *top = new QHBoxLayout;
        auto *name = new QLineEdit(fields[i].label, card);
        name->setObjectName(QStringLiteral("CustomFieldName%1").arg(i));
        name->setPlaceholderText(m_l->addItemCustomFieldNameHint());
        name->setProperty("editorInput", true);
        name->setMinimumHeight(40);
        connect(name, &QLineEdit::textEdited, this, [this, i](const QString &typed) {
            if (i < m_model->customFields().size())
                m_model->customFields()[i].label = typed;
        });
        top->addWidget(name, 1);
        auto *remove = new QPushButton(card);
        remove->setObjectName(QStringLiteral("IconButton"));
        remove->setToolTip(m_l->delete_());
        remove->setIcon(MaterialIcon::icon(QStringLiteral("delete_outline"), AppTheme::error));
        connect(remove, &QPushButton::clicked, this, [this, i] { m_model->removeCustomField(i); });
        top->addWidget(remove);
        layout->addLayout(top);
        auto *bottom = new QHBoxLayout;
        auto *value = new QLineEdit(fields[i].value, card);
        value->setObjectName(QStringLiteral("CustomFieldValue%1").arg(i));
        value->setPlaceholderText(m_l->addItemCustomFieldValueHint());
        value->setProperty("editorInput", true);
        value->setMinimumHeight(40);
        value->setEchoMode(fields[i].isObscured ? QLineEdit::Password : QLineEdit::Normal);
        connect(value, &QLineEdit::textEdited, this, [this, i](const QString &typed) {
            if (i < m_model->customFields().size())
                m_model->customFields()[i].value = typed;
        });
        bottom->addWidget(value, 1);
        auto *eye = new QPushButton(card);
        eye->setObjectName(QStringLiteral("IconButton"));
        const auto showEye = [this, eye, value, i] {
            const bool hidden = m_model->customFields().value(i).isObscured;
            eye->setToolTip(hidden ? m_l->uiShowPassword() : m_l->uiHidePassword());
            eye->setIcon(MaterialIcon::icon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                            AppTheme::current().textSecondary));
            value->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        };
        showEye();
        connect(eye, &QPushButton::clicked, this, [this, i, showEye] {
            if (i < m_model->customFields().size())
                m_model->customFields()[i].isObscured = !m_model->customFields()[i].isObscured;
            showEye();
        });
        bottom->addWidget(eye);
        layout->addLayout(bottom);
        box->layout()->addWidget(card);
    }
    auto *add = new KitButton(KitButton::Kind::outlined, box);
    add->setText(m_l->addItemAddField());
    add->setObjectName(QStringLiteral("OutlinedButton"));
    add->setIconName(QStringLiteral("add"));
    add->setMinimumHeight(44);
    connect(add, &QPushButton::clicked, this, [this] {
        m_revealCustomField = int(m_model->customFields().size());
        m_model->addCustomField();
    });
    box->layout()->addWidget(add);
    return box;
}

void AddItemScreen::showNotice(AddItemModel::Notice notice)
{
    using enum AddItemModel::Notice;
    QString text;
    switch (notice) {
    case titleRequired:
        text = m_l->titleRequired();
        break;
    case usernamePasswordRequired:
        text = m_l->usernamePasswordRequired();
        break;
    case creditCardRequired:
        text = m_l->creditCardRequired();
        break;
    case identityRequired:
        text = m_l->identityRequired();
        break;
    case saveFailed:
        text = m_l->ui2ItemSaveFailed();
        break;
    case writeFailed:
        text = m_l->storageWriteFailed();
        break;
    case loadFailed:
        text = m_l->ui2ItemLoadFailed();
        break;
    case deleteFailed:
        text = m_l->error();
        break;
    case passkeyDomainRequired:
        text = m_l->passkeyDomainRequired();
        break;
    case itemDeleted:
        text = m_l->itemDeleted();
        break;
    case passkeyCreated:
        DrennToast::show(this, QStringLiteral("key"), m_l->passkeyCreatedSuccess());
        return;
    }
    if (SnackBarHost *snack = SnackBarHost::of(this))
        snack->show(text);
}

void AddItemScreen::openCategoryPicker()
{
    QPointer<AddItemScreen> self(this);
    CategoryPickerSheet::show(this, m_model->selectedCategoryType(), [self](std::optional<QString> type) {
        if (self && type)
            self->m_model->switchCategory(*type);
    });
}

void AddItemScreen::openGenerator()
{
    OverlayHost *overlay = OverlayHost::of(this);
    if (!overlay)
        return;
    auto *sheet = new PasswordGeneratorSheet(m_providers.clock(), false, this);
    QPointer<OverlayHost> host(overlay);
    QPointer<AddItemScreen> self(this);
    QPointer<QWidget> modal = overlay->showBottomSheet(sheet, {});
    connect(sheet, &PasswordGeneratorSheet::used, this, [self, host, modal](const QString &password) {
        if (self) {
            self->m_model->setFixed(QStringLiteral("password"), password);
            if (QLineEdit *edit = self->input(QStringLiteral("password")))
                edit->setText(password);
            self->m_model->setObscurePassword(false);
            for (const auto &other : std::as_const(self->m_obscurable)) {
                if (auto *box = other ? qobject_cast<PasswordFieldBox *>(other->parentWidget()) : nullptr)
                    box->setObscured(false);
            }
        }
        if (host && modal)
            host->closeModal(modal, std::nullopt);
    });
}

void AddItemScreen::openColorSheet()
{
    OverlayHost *overlay = OverlayHost::of(this);
    if (!overlay)
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ColorSheet"));
    auto *layout = new QVBoxLayout(content);
    auto *title = new QLabel(m_l->chooseColor(), content);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    QPointer<OverlayHost> host(overlay);
    auto modalHolder = std::make_shared<QPointer<QWidget>>();
    const QList<quint32> &palette = AddItemModel::palette();
    for (int i = 0; i < palette.size(); ++i) {
        const quint32 color = palette[i];
        auto *circle = new QPushButton(content);
        circle->setObjectName(QStringLiteral("Swatch_%1").arg(color, 8, 16, QLatin1Char('0')));
        circle->setFixedSize(44, 44);
        circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px; border: none;")
                                  .arg(AppTheme::css(QColor::fromRgba(color))));
        const bool marked = m_model->selectedColor() == color;
        circle->setProperty("marked", marked);
        if (marked)
            circle->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
        connect(circle, &QPushButton::clicked, this, [this, color, host, modalHolder] {
            m_model->setSelectedColor(color);
            if (host && *modalHolder)
                host->closeModal(*modalHolder, std::nullopt);
        });
        grid->addWidget(circle, i / 5, i % 5, Qt::AlignCenter);
    }
    layout->addLayout(grid);
    *modalHolder = overlay->showBottomSheet(content, {});
}

void AddItemScreen::openHistorySheet()
{
    OverlayHost *overlay = OverlayHost::of(this);
    if (!overlay)
        return;
    const QString locale = m_providers.locale().state();
    auto *sheet = new PasswordHistorySheet(
        m_model->passwordHistory(), m_providers.clipboard(),
        [locale](qint64 ms) { return formatTimestamp(ms, locale); }, this);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(sheet);
    // The whole sheet, handle and margins with it, takes at most 70% of the window's height.
    constexpr int kSheetChrome = 28 + 24;
    scroll->setFixedHeight(
        qMax(0, qMin(sheet->sizeHint().height() + 8, overlay->area()->height() * 7 / 10 - kSheetChrome)));
    overlay->showBottomSheet(scroll, {});
}

void AddItemScreen::confirmDelete()
{
    OverlayHost *overlay = OverlayHost::of(this);
    if (!overlay || !m_model->isExisting())
        return;
    QPointer<AddItemScreen> self(this);
    overlay->showDialog(m_l->deleteItem(), m_l->deleteConfirmation(),
                        {{m_l->cancel(), false, false}, {m_l->delete_(), true, false, true}},
                        [self](std::optional<QVariant> answer) {
                            if (self && answer && answer->toBool())
                                (void)self->m_model->deleteItem();
                        });
}
