/*
 * Builds the item editor's widgets around an AddItemModel and keeps them in step with it. start
 * creates the model, form and sheets, connects the model's signals, lays out the bar, banner,
 * scroll area and floating save button, then starts the load. A plain value change only refreshes
 * the banner, save button, avatar and password echo. A change to the set of inputs rebuilds the
 * whole form on the next event-loop pass, keeping the scroll position and focus. Notices become
 * snack bars or a toast, and a finished model pops the navigator only while this screen is on top.
 */
#include "features/editor/AddItemScreen.h"

#include "features/editor/AddItemForm.h"
#include "features/editor/AddItemSheets.h"
#include "features/editor/ItemAvatar.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ToolkitLabels.h"
#include "models/TemplateCategoryStyle.h"
#include "state/AppProviders.h"
#include "ui/AppTheme.h"
#include "ui/DrennToast.h"
#include "ui/FocusScrollKeeper.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/MirroredIcon.h"
#include "ui/Navigator.h"
#include "ui/SnackBarHost.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

AddItemScreen::AddItemScreen(AppProviders &providers, AddItemArgs args, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_args(std::move(args))
{
    setObjectName(QStringLiteral("AddItemScreen"));
}

AddItemScreen::~AddItemScreen() = default;

void AddItemScreen::start()
{
    // A second call returns here because the model already exists, so signals are not connected
    // twice and the layout is not built twice.
    if (m_model)
        return;
    // The catalogue comes from the window. Without one, an English catalogue is loaded and owned
    // by m_fallback, because the model, form and sheets keep a reference to it for the screen's
    // lifetime.
    m_l = AppLocalizations::of(this);
    if (!m_l) {
        m_fallback = lookupAppLocalizations(QStringLiteral("en"));
        m_l = m_fallback.get();
    }
    // AddItemModel takes its arguments by value, so the model works on a copy and m_args stays as
    // the screen was opened.
    m_model = std::make_unique<AddItemModel>(m_args, m_providers.database(), m_providers.clock(), *m_l);
    m_form = std::make_unique<AddItemForm>(m_providers, *m_model, *m_l, *this);
    m_sheets = std::make_unique<AddItemSheets>(m_providers, *m_model, *m_l, *this);
    connect(m_model.get(), &AddItemModel::changed, this, &AddItemScreen::refresh);
    connect(m_model.get(), &AddItemModel::formChanged, this, &AddItemScreen::rebuildSoon);
    connect(m_model.get(), &AddItemModel::notice, this, &AddItemScreen::showNotice);
    connect(m_model.get(), &AddItemModel::finished, this, [this](bool result) {
        // Popping only when this screen is the top route keeps a late finish from closing
        // whichever screen is above it.
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->top() == this)
            navigator->pop(QVariant(result));
    });
    // The form only asks; the sheets open the overlays, and their answers go back into the model.
    connect(m_form.get(), &AddItemForm::categoryPickerRequested, this, [this] { m_sheets->openCategoryPicker(); });
    connect(m_form.get(), &AddItemForm::generatorRequested, this,
            [this] { m_sheets->openGenerator([this](const QString &password) { useGeneratedPassword(password); }); });
    connect(m_form.get(), &AddItemForm::colorSheetRequested, this, [this] { m_sheets->openColorSheet(); });
    connect(m_form.get(), &AddItemForm::historySheetRequested, this, [this] { m_sheets->openHistorySheet(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildBar(layout);
    buildBanner(layout);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);
    // The save button is left out of the layout. placeSaveButton positions it by hand over the
    // scroll area, and it must exist before the focus keeper that watches it.
    buildSaveButton();
    // The focused input is never left under the floating save button.
    m_focusKeeper = new FocusScrollKeeper(m_scroll, m_save);

    // The form is shown before the load starts. The load's task is dropped here, and its progress
    // reaches the screen through the model's changed and formChanged signals.
    rebuildForm();
    refresh();
    (void)m_model->load();
}

void AddItemScreen::buildBar(QVBoxLayout *layout)
{
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    auto *back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("IconButton"));
    back->setIcon(
        MaterialIcon::icon(MirroredIcon::name(QStringLiteral("arrow_back"), bar), AppTheme::current().textMain));
    back->setToolTip(ToolkitLabels::backButtonTooltip(this));
    connect(back, &QPushButton::clicked, this, &AddItemScreen::goBack);
    barLayout->addWidget(back);
    // Whether the item exists decides the bar title, the save text and the delete button. m_delete
    // stays null for a new item.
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
}

void AddItemScreen::buildBanner(QVBoxLayout *layout)
{
    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("LoadFailedBanner"));
    m_banner->setWordWrap(true);
    // The banner's text is fixed; refresh shows it only while the model's loadFailed is true.
    m_banner->setText(m_l->ui2ItemLoadFailed());
    m_banner->setStyleSheet(
        QStringLiteral("background: %1; color: %2; padding: 12px; border-radius: 12px; margin: 0 16px;")
            .arg(AppTheme::css(AppTheme::current().errorContainer), AppTheme::css(AppTheme::current().onError)));
    m_banner->hide();
    layout->addWidget(m_banner);
}

void AddItemScreen::buildSaveButton()
{
    m_save = new KitButton(KitButton::Kind::filled, this);
    m_save->setObjectName(QStringLiteral("PrimaryButton"));
    m_save->setIconName(QStringLiteral("check"));
    m_save->setMinimumHeight(52);
    m_save->setText(m_model->isExisting() ? m_l->updateItem() : m_l->saveItem());
    // The button and Ctrl+S start the same save. refresh disables the button while canSave is
    // false.
    connect(m_save, &QPushButton::clicked, this, [this] { (void)m_model->save(); });
    m_save->show();

    auto *saveShortcut = new QShortcut(QKeySequence::Save, this);
    // WidgetWithChildrenShortcut lets Ctrl+S fire while focus is anywhere inside this screen,
    // including the form's inputs.
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] { (void)m_model->save(); });
}

QLineEdit *AddItemScreen::input(const QString &key) const
{
    // Returns null before start has built the form.
    return m_form ? m_form->input(key) : nullptr;
}

bool AddItemScreen::showsBanner() const
{
    return m_banner && !m_banner->isHidden();
}

void AddItemScreen::goBack()
{
    // Pops with no result, unlike the model's finished signal, which pops with a bool.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
}

void AddItemScreen::confirmDelete()
{
    // m_sheets is null until start has run.
    if (m_sheets)
        m_sheets->confirmDelete();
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
    // The save button is outside the layout, so every resize must place it again.
    placeSaveButton();
}

void AddItemScreen::placeSaveButton()
{
    if (!m_save)
        return;
    // No on-screen keyboard covers a desktop window: the button always floats at the bottom.
    const int w = qMin(width() - 32, 650);
    // Example: in a 500 by 800 window, w is 468 and the button sits at x 16, y 732. At 1000 wide,
    // w is capped at 650 and x is 175.
    m_save->setGeometry((width() - w) / 2, height() - 52 - 16, w, 52);
    // Raising keeps the button painted above the scroll area beneath it.
    m_save->raise();
}

void AddItemScreen::refresh()
{
    // Returns early before start has created the model.
    if (!m_model)
        return;
    m_banner->setVisible(m_model->loadFailed());
    m_save->setEnabled(m_model->canSave());
    m_save->setBusy(m_model->isSaving());
    refreshAvatar();
    m_form->showPasswordEcho(m_model->obscurePassword());
    placeSaveButton();
}

void AddItemScreen::refreshAvatar()
{
    ItemAvatar *avatar = m_form->avatar();
    if (!avatar)
        return;
    // resolveTemplate may store a template found through a template_ type in the model. The colour
    // is the user's choice, else the preset's. When a template is found and no colour, or the
    // default colour, was chosen, the template's brand colour wins, else one derived from its id
    // and category.
    const auto found = m_model->resolveTemplate();
    const CategoryPreset preset = m_model->preset();
    const auto chosen = m_model->selectedColor();
    QColor color = QColor::fromRgba(chosen.value_or(preset.color));
    if (found && (!chosen || *chosen == ItemPayloadFormat::kDefaultColor))
        color = QColor::fromRgba(
            found->brandColor().value_or(TemplateCategoryStyle::brandColorForTemplate(found->id, found->categoryId)));
    // A template shows its name and its logo file under assets/logos; without one, the preset's
    // icon is shown.
    if (found)
        avatar->setLook(color, QString(), found->name, QStringLiteral("assets/logos/") + found->icon);
    else
        avatar->setLook(color, preset.icon.name, QString());
}

void AddItemScreen::rebuildSoon()
{
    // The widget that asked may be one the rebuild replaces: rebuild after its slot returns.
    if (m_rebuildPending)
        return;
    // Several formChanged signals in one pass give a single rebuild. The flag is cleared inside
    // the timer, so a formChanged raised during the rebuild schedules another.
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
    // The scroll value and focus are read before the old form is taken out, since the old widgets
    // hold both.
    const int scrolledTo = bar->value();
    const FormFocus focus = formFocus();
    QWidget *holder = m_form->build();
    // The old form is deleted later, not at once, so events already queued for its widgets are
    // handled first.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(holder);
    if (old)
        old->deleteLater();
    // Activating the layout gives the new form its height now; otherwise the scroll bar's range
    // could still be short and the saved value would be clamped.
    holder->layout()->activate();
    bar->setValue(scrolledTo);
    restoreFocus(holder, focus);
}

AddItemScreen::FormFocus AddItemScreen::formFocus() const
{
    FormFocus focus;
    // Focus is recorded only when it lies inside the current form; any other focus leaves the name
    // empty and nothing is restored.
    QWidget *focused = window()->focusWidget();
    if (!focused || !m_scroll->widget() || !m_scroll->widget()->isAncestorOf(focused))
        return focus;
    // An explicit focusKey property comes first, since object names may be shared.
    focus.name = focused->property("focusKey").toString();
    // A name shared by several widgets (a style's name) does not say which one it was.
    if (focus.name.isEmpty() && m_scroll->widget()->findChildren<QWidget *>(focused->objectName()).size() == 1)
        focus.name = focused->objectName();
    // The cursor is recorded only for line edits and stays -1 otherwise.
    if (auto *line = qobject_cast<QLineEdit *>(focused))
        focus.cursor = line->cursorPosition();
    return focus;
}

void AddItemScreen::restoreFocus(QWidget *holder, const FormFocus &focus)
{
    // takeAddedCustomField gives the index of a field just added, or a negative number. A new
    // field takes focus instead of the earlier input.
    if (const int added = m_form->takeAddedCustomField(); added >= 0) {
        // A field just added is shown and takes the typing.
        auto *name = holder->findChild<QLineEdit *>(QStringLiteral("CustomFieldName%1").arg(added));
        if (name) {
            name->setFocus(Qt::OtherFocusReason);
            // The whole new row, its value input too, clear of the floating save button.
            m_focusKeeper->keepInView(name->parentWidget());
        }
        return;
    }
    if (focus.name.isEmpty())
        return;
    // The first widget whose object name or focusKey matches takes the focus.
    for (QWidget *again : holder->findChildren<QWidget *>()) {
        if (again->objectName() != focus.name && again->property("focusKey").toString() != focus.name)
            continue;
        again->setFocus(Qt::OtherFocusReason);
        if (auto *line = qobject_cast<QLineEdit *>(again); line && focus.cursor >= 0)
            line->setCursorPosition(focus.cursor);
        break;
    }
}

void AddItemScreen::useGeneratedPassword(const QString &password)
{
    // setFixed only stores the text, so the visible input is set as well. The password is then
    // shown in clear so the user sees what was generated.
    m_model->setFixed(QStringLiteral("password"), password);
    if (QLineEdit *edit = input(QStringLiteral("password")))
        edit->setText(password);
    m_model->setObscurePassword(false);
    m_form->setPasswordsObscured(false);
}

void AddItemScreen::showNotice(AddItemModel::Notice notice)
{
    using enum AddItemModel::Notice;
    QString text;
    // passkeyCreated shows a toast and returns; every other notice becomes snack bar text.
    // deleteFailed uses the catalogue's generic error text, and without a SnackBarHost the text is
    // dropped.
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
