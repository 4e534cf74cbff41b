/*
 * The vault's main screen has a title bar (logo, search box, health report and filter buttons), a
 * stacked body whose page follows VaultScreenModel::body(), a floating add button, and a card list
 * that VaultItemDelegate paints over VaultListModel. The model holds the state: stateChanged leads
 * to refresh, which restyles the bar and resets the texts, while rowsChanged only picks the body's
 * page. Presses on the list's viewport go through eventFilter: a click opens the stored item, a
 * click on the menu area opens the actions menu, and a 500 ms hold deletes the item through
 * VaultItemActions. Items are read anew through VaultItemSource before the editor or the health
 * report opens. The model and actions reference the source and are destroyed before it.
 */
#include "features/vault/VaultScreen.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/PasswordStrengthEstimator.h"
#include "features/health/VaultHealthSheet.h"
#include "features/templates/TemplatePickerSheet.h"
#include "features/vault/VaultCardList.h"
#include "features/vault/VaultFilterSheet.h"
#include "features/vault/VaultItemActions.h"
#include "features/vault/VaultItemDelegate.h"
#include "features/vault/VaultItemSource.h"
#include "features/vault/VaultListModel.h"
#include "features/vault/VaultPayloadFacts.h"
#include "features/vault/VaultScreenModel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ToolkitLabels.h"
#include "platform/Clock.h"
#include "state/AppProviders.h"
#include "ui/AppLogo.h"
#include "ui/AppTheme.h"
#include "ui/BusyIndicator.h"
#include "ui/DestructiveMenu.h"
#include "ui/GlowContainer.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/Navigator.h"
#include "ui/SharedElementMove.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace {

// Each value is the index of a page in the stacked body. buildBody must add the pages in exactly
// this order, because showBody and refresh address them by these numbers.
enum Page { loadingPage, errorPage, emptyPage, messagePage, listPage, missingPage };

// Builds a title-bar button with a grey 24-pixel icon and a pointing cursor. `outlined` asks
// MaterialIcon for the outlined form of the glyph.
QToolButton *barButton(const QString &icon, QWidget *parent, bool outlined = false)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("IconButton"));
    const QColor grey(0xFF94A3B8u);
    button->setIcon(outlined ? MaterialIcon::outlinedIcon(icon, grey, 24) : MaterialIcon::icon(icon, grey, 24));
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The button stays disabled while the payloads are read, so that a second press opens no second report.
QCoro::Task<void> collectAndOpenHealth(QPointer<VaultScreen> screen, QPointer<QWidget> button, AppProviders *providers,
                                       VaultItemSource *source, QList<VaultItem> items)
{
    // The button is disabled before the first suspension, so openHealthReport's isEnabled check
    // turns away any press made while the read runs.
    button->setEnabled(false);
    QList<std::optional<VaultPayloadFacts::Credentials>> credentials;
    bool read = true;
    try {
        credentials = co_await source->readCredentials(items);
    } catch (const std::exception &) {
        read = false; // nothing could be read: no report
    }
    // The button and the screen may be destroyed during the await. The QPointers then read null,
    // so each is checked before use.
    if (button)
        button->setEnabled(true);
    if (!read)
        co_return;
    QList<VaultHealthEntry> entries;
    entries.reserve(items.size());
    // Unreadable items and items without a password are left out of the report.
    for (qsizetype i = 0; i < items.size() && i < credentials.size(); ++i)
        if (credentials[i] && !credentials[i]->password.isEmpty())
            entries << VaultHealthEntry{items[i], std::move(credentials[i]->username),
                                        std::move(credentials[i]->password)};
    // The entries are built first because building them needs no widget; only showing the report
    // needs the screen.
    if (!screen)
        co_return;
    // The report gets a strength estimator, the current time and the breach range URL from the
    // providers. Its callback opens an item's editor only while the screen still exists.
    VaultHealthSheet::show(
        screen, std::move(entries), [](const QString &p) { return PasswordStrengthEstimator::evaluate(p); },
        providers->clock().nowMs(), providers->breachRangeUrl(),
        [screen](const VaultItem &item) {
            if (screen)
                screen->openEditor(item);
        });
}

} // namespace

VaultScreen::VaultScreen(AppProviders &providers, std::unique_ptr<VaultItemSource> source, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_source(std::move(source))
{
    setObjectName(QStringLiteral("VaultScreen"));
    setFocusPolicy(Qt::StrongFocus);
    // The model and the actions are children of this screen and hold references to *m_source. That
    // is why the destructor deletes them before the source goes.
    m_model = new VaultScreenModel(*m_source, providers.vaultCategoryFilter(), providers.vaultSort(), this);
    m_actions = new VaultItemActions(
        providers, *m_source, this, [this] { m_model->load(); }, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildTitleBar());
    buildBody(outer);
    buildAddButton();
    // The scroll bar comes and goes with the number of cards; the add button keeps clear of it.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &VaultScreen::placeAddButton,
            Qt::QueuedConnection);
    buildLongPress();
    connectControls();
    installShortcuts();

    connect(m_model, &VaultScreenModel::stateChanged, this, &VaultScreen::refresh);
    // A keystroke changes only the rows: the bar's styles and icons stay as they are.
    connect(m_model, &VaultScreenModel::rowsChanged, this, &VaultScreen::showBody);
    // Changes made behind the list's back (sync, bridge, restore, import) reload it.
    connect(&providers.vaultRefresh(), &RefreshCounter::stateChanged, this, [this] { m_model->load(); });
    connect(AppTheme::notifier(), &AppTheme::themeChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    // Sets up the bar and the first page before any data arrives. The load then starts now or once
    // the unlock succeeds.
    refresh();
    loadOnceUnlocked();
}

void VaultScreen::loadOnceUnlocked()
{
    AuthNotifier &auth = m_providers.auth();
    // Loads at once when no unlock is running or the vault is already unlocked. Otherwise it waits
    // for the transition to unlocked.
    if (!auth.unlockInProgress() || auth.state() == AuthState::unlocked) {
        m_model->load();
        return;
    }
    // Made in advance while the unlock runs: the store opens only once it has succeeded.
    connect(&auth, &AuthNotifier::stateChanged, this, [this](AuthState, AuthState next) {
        // m_loadRequested makes only the first transition to unlocked load. Later transitions
        // leave the list to its other reload paths, although the connection stays in place.
        if (next == AuthState::unlocked && !m_loadRequested) {
            m_loadRequested = true;
            m_model->load();
        }
    });
}

QWidget *VaultScreen::buildTitleBar()
{
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 8, 6);
    m_logo = new AppLogo(32, bar);
    barLayout->addWidget(m_logo);
    m_searchBox = new QFrame(bar);
    m_searchBox->setObjectName(QStringLiteral("SearchBox"));
    auto *searchLayout = new QHBoxLayout(m_searchBox);
    searchLayout->setContentsMargins(10, 0, 10, 0);
    auto *searchIcon = new QLabel(m_searchBox);
    searchIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("search"), 20, QColor(0xFF94A3B8u), devicePixelRatioF()));
    searchLayout->addWidget(searchIcon);
    m_search = new QLineEdit(m_searchBox);
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    searchLayout->addWidget(m_search, 1);
    m_searchBox->setFixedHeight(44);
    // Hidden until a search opens. refresh shows it in place of the logo.
    m_searchBox->hide();
    barLayout->addWidget(m_searchBox, 1);
    barLayout->addStretch(0);
    m_searchToggle = barButton(QStringLiteral("search"), bar);
    m_searchToggle->setObjectName(QStringLiteral("SearchToggle"));
    // The icon font has only the filled shield: its outline is drawn from the glyph.
    m_healthButton = barButton(QStringLiteral("shield"), bar, true);
    m_filterButton = barButton(QStringLiteral("tune"), bar);
    barLayout->addWidget(m_searchToggle);
    barLayout->addWidget(m_healthButton);
    barLayout->addWidget(m_filterButton);
    return bar;
}

void VaultScreen::buildBody(QVBoxLayout *outer)
{
    // Centred and at most 650 wide.
    auto *bodyRow = new QHBoxLayout;
    bodyRow->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    m_body->setMaximumWidth(650);
    bodyRow->addWidget(m_body);
    outer->addLayout(bodyRow, 1);

    // The pages in the order of Page.
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new BusyIndicator(36, loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_body->addWidget(buildErrorPage());
    m_body->addWidget(buildEmptyPage());
    m_message = new QLabel(m_body);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setProperty("role", QStringLiteral("secondary"));
    m_body->addWidget(m_message);
    m_body->addWidget(buildCardList());
    m_body->addWidget(buildMissingPage());
}

QWidget *VaultScreen::buildErrorPage()
{
    auto *error = new QWidget(m_body);
    auto *errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch(1);
    auto *errorIcon = new QLabel(error);
    errorIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("error_outline"), 64, AppTheme::error, devicePixelRatioF()));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    auto *errorText = new QLabel(error);
    errorText->setObjectName(QStringLiteral("LoadErrorText"));
    errorText->setAlignment(Qt::AlignCenter);
    errorText->setWordWrap(true);
    errorLayout->addWidget(errorText);
    auto *retry = new KitButton(KitButton::Kind::outlined, error);
    retry->setIconName(QStringLiteral("refresh"));
    // Retry hands the load back to the model, which decides the next page.
    connect(retry, &QPushButton::clicked, this, [this] { m_model->retry(); });
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    return error;
}

QWidget *VaultScreen::buildEmptyPage()
{
    auto *empty = new QWidget(m_body);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto *emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("inbox"), 80,
                                              AppTheme::withAlpha(QColor(0xFF94A3B8u), 0.5), devicePixelRatioF()));
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto *emptyText = new QLabel(empty);
    emptyText->setObjectName(QStringLiteral("EmptyText"));
    emptyText->setStyleSheet(QStringLiteral("color: #94A3B8;"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    return empty;
}

QWidget *VaultScreen::buildCardList()
{
    m_list = new VaultCardList(m_body);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cards take the view's width; a row never scrolls sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    // The screen keeps the focus, so its paging keys and shortcuts answer wherever one clicked.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    m_listModel = new VaultListModel(*m_model, this);
    // The delegate reads the same model as the list model, so the painted cards and the rows stay
    // in step.
    m_delegate = new VaultItemDelegate(*m_model, this, this);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(m_delegate);
    // The filter receives presses, moves and releases before the view does, which is what lets the
    // screen handle clicks, menus and holds itself.
    m_list->viewport()->installEventFilter(this);
    return m_list;
}

QWidget *VaultScreen::buildMissingPage()
{
    // The vault's file is gone or damaged while its keys are here: said, with the ways back.
    auto *missing = new QWidget(m_body);
    auto *missingLayout = new QVBoxLayout(missing);
    missingLayout->addStretch(1);
    auto *missingIcon = new QLabel(missing);
    missingIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("report_problem"), 64, AppTheme::error, devicePixelRatioF()));
    missingLayout->addWidget(missingIcon, 0, Qt::AlignHCenter);
    auto *missingTitle = new QLabel(missing);
    missingTitle->setObjectName(QStringLiteral("MissingTitle"));
    missingTitle->setAlignment(Qt::AlignCenter);
    missingTitle->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    missingLayout->addWidget(missingTitle);
    auto *missingText = new QLabel(missing);
    missingText->setObjectName(QStringLiteral("MissingText"));
    missingText->setAlignment(Qt::AlignCenter);
    missingText->setWordWrap(true);
    missingLayout->addWidget(missingText);
    auto *restore = new KitButton(KitButton::Kind::filled, missing);
    restore->setObjectName(QStringLiteral("MissingRestore"));
    restore->setIconName(QStringLiteral("settings_backup_restore"));
    connect(restore, &QPushButton::clicked, this, [this] {
        // The restores of the settings tab (backup file, cloud backup) write into a new file.
        m_model->startNewStore();
        emit settingsRequested();
    });
    missingLayout->addWidget(restore, 0, Qt::AlignHCenter);
    auto *startEmpty = new KitButton(KitButton::Kind::outlined, missing);
    startEmpty->setObjectName(QStringLiteral("MissingStartEmpty"));
    connect(startEmpty, &QPushButton::clicked, this, [this] { m_model->startNewStore(); });
    missingLayout->addWidget(startEmpty, 0, Qt::AlignHCenter);
    missingLayout->addStretch(1);
    return missing;
}

void VaultScreen::buildAddButton()
{
    // The add button floats over the body.
    auto *add = new QToolButton;
    add->setIcon(MaterialIcon::icon(QStringLiteral("add"), Qt::white, 28));
    add->setIconSize(QSize(28, 28));
    add->setFixedSize(60, 60);
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QToolButton { background: #4D95F3; border: none; border-radius: 20px; }"));
    connect(add, &QToolButton::clicked, this, &VaultScreen::startAddFlow);
    m_addButton = new GlowContainer(add, 20, this);
}

void VaultScreen::buildLongPress()
{
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    // A press held this long on a card deletes that card's item, unless the pointer leaves the
    // card or is released first.
    m_longPress->setInterval(500);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // The rows may have changed while the timer ran, so a row that is no longer visible is
        // ignored.
        if (m_pressedRow < 0 || m_pressedRow >= m_model->visibleRows().size())
            return;
        // Marks the press as used, so the release that follows does not also open the item.
        m_longPressFired = true;
        m_actions->deleteItem(m_model->entries()[m_model->visibleRows()[m_pressedRow]].item);
    });
}

void VaultScreen::connectControls()
{
    connect(m_searchToggle, &QToolButton::clicked, this, &VaultScreen::toggleSearch);
    connect(m_healthButton, &QToolButton::clicked, this, &VaultScreen::openHealthReport);
    connect(m_filterButton, &QToolButton::clicked, this, &VaultScreen::openFilterSheet);
    connect(m_search, &QLineEdit::textChanged, m_model, &VaultScreenModel::setSearchQuery);
}

void VaultScreen::installShortcuts()
{
    auto shortcut = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *s = new QShortcut(keys, this);
        // The shortcuts fire while the focus is anywhere within this screen, the search field
        // included.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        // Ctrl+F and Meta+F only open the search and Escape only closes it, so no key toggles the
        // search the other way.
        if (!m_model->isSearching())
            toggleSearch();
    });
    shortcut(QKeySequence(Qt::META | Qt::Key_F), [this] {
        if (!m_model->isSearching())
            toggleSearch();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { startAddFlow(); });
    shortcut(QKeySequence(Qt::META | Qt::Key_N), [this] { startAddFlow(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (m_model->isSearching())
            toggleSearch();
    });
}

VaultScreen::~VaultScreen()
{
    // The actions and the model reference the source: they go first.
    delete m_actions;
    // The list model references the screen model, so it goes before the model.
    delete m_listModel;
    delete m_model;
}

QString VaultScreen::messageText() const
{
    // Empty unless the message page is showing.
    return m_body->currentWidget() == m_message ? m_message->text() : QString();
}

void VaultScreen::refresh()
{
    // Without localisations the texts are left as they are, but the bar's visibility and styles
    // are still updated.
    const AppLocalizations *l = AppLocalizations::of(this);
    if (l) {
        m_search->setPlaceholderText(l->searchVault());
        m_healthButton->setToolTip(l->vaultHealthTooltip());
        m_filterButton->setToolTip(l->uiFilterAndSort());
        static_cast<GlowContainer *>(m_addButton)->child()->setToolTip(l->addItem());
        m_searchToggle->setToolTip(m_model->isSearching() ? ToolkitLabels::closeButtonTooltip(this)
                                                          : ToolkitLabels::searchFieldLabel(this));
        // These lookups use the object names set in the build functions, so the names must stay in
        // step with them. A renamed widget would leave findChild returning null here.
        findChild<QLabel *>(QStringLiteral("LoadErrorText"))->setText(l->uiVaultLoadError());
        findChild<QLabel *>(QStringLiteral("EmptyText"))->setText(l->yourVaultIsEmpty());
        // The retry button is the error page's only push button.
        for (QPushButton *button : m_body->widget(errorPage)->findChildren<QPushButton *>())
            button->setText(l->pairingRetry());
        findChild<QPushButton *>(QStringLiteral("MissingRestore"))->setText(l->vaultDatabaseMissingRestore());
        findChild<QPushButton *>(QStringLiteral("MissingStartEmpty"))->setText(l->vaultDatabaseMissingStartEmpty());
    }
    const bool searching = m_model->isSearching();
    m_logo->setVisible(!searching);
    m_searchBox->setVisible(searching);
    m_searchBox->setStyleSheet(
        QStringLiteral("QFrame#SearchBox { background: %1; border-radius: 14px; }")
            .arg(AppTheme::css(AppTheme::isDark() ? AppTheme::withAlpha(Qt::white, 0.06) : QColor(0xFFF1F5F9u))));
    m_searchToggle->setIcon(
        MaterialIcon::icon(searching ? QStringLiteral("close") : QStringLiteral("search"), QColor(0xFF94A3B8u), 24));
    m_healthButton->setVisible(!searching);
    m_filterButton->setVisible(!searching);
    // The signal is blocked so that clearing the field does not send an empty query to
    // setSearchQuery.
    if (!searching && !m_search->text().isEmpty()) {
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    showBody();
}

void VaultScreen::showBody()
{
    const AppLocalizations *l = AppLocalizations::of(this);
    // Each Body value selects one page, and the noResults and database pages also set their texts
    // here.
    switch (m_model->body()) {
    case VaultScreenModel::Body::loading:
        m_body->setCurrentIndex(loadingPage);
        break;
    case VaultScreenModel::Body::loadError:
        m_body->setCurrentIndex(errorPage);
        break;
    case VaultScreenModel::Body::empty:
        m_body->setCurrentIndex(emptyPage);
        break;
    case VaultScreenModel::Body::noResults: {
        QString text;
        if (l) {
            const QString &filter = m_model->filter();
            // A search query takes precedence over the filter, then "All Items" reads as an empty
            // vault, then each category gets its own text. For example, filter "Finance" with an
            // empty query gives noItems(finance()), and an unknown filter name falls back to
            // general().
            if (!m_model->searchQuery().isEmpty())
                text = l->uiNoSearchResults();
            else if (filter == QLatin1String("All Items"))
                text = l->yourVaultIsEmpty();
            else
                text = l->noItems(filter == QLatin1String("Work")       ? l->work()
                                  : filter == QLatin1String("Personal") ? l->personal()
                                  : filter == QLatin1String("Finance")  ? l->finance()
                                                                        : l->general());
        }
        m_message->setText(text);
        m_body->setCurrentIndex(messagePage);
        break;
    }
    case VaultScreenModel::Body::list:
        m_body->setCurrentIndex(listPage);
        break;
    case VaultScreenModel::Body::databaseMissing:
    case VaultScreenModel::Body::databaseDamaged: {
        // One page for both: the ways back are the same, only what happened differs.
        const bool damaged = m_model->body() == VaultScreenModel::Body::databaseDamaged;
        if (l) {
            findChild<QLabel *>(QStringLiteral("MissingTitle"))
                ->setText(damaged ? l->vaultDatabaseDamagedTitle() : l->vaultDatabaseMissingTitle());
            findChild<QLabel *>(QStringLiteral("MissingText"))
                ->setText(damaged ? l->vaultDatabaseDamagedMessage() : l->vaultDatabaseMissingMessage());
        }
        m_body->setCurrentIndex(missingPage);
        break;
    }
    }
}

void VaultScreen::toggleSearch()
{
    if (m_model->isSearching()) {
        m_model->closeSearch();
        setFocus();
    } else {
        m_model->openSearch();
        m_search->setFocus();
    }
}

void VaultScreen::pushEditor(const std::optional<VaultItem> &item, const QString &categoryType,
                             const std::optional<PasswordTemplate> &templateEntry, int fromRow)
{
    Navigator *navigator = Navigator::of(this);
    // Without an editor factory or a navigator, the request does nothing.
    if (!m_providers.itemEditorPage || !navigator)
        return;
    AppProviders::ItemEditorRequest request{item, categoryType, templateEntry, std::nullopt};
    QWidget *page = m_providers.itemEditorPage(m_providers, request, navigator);
    if (!page)
        return;
    // The card's avatar is grabbed before the page covers the list.
    QPixmap picture;
    QRect from;
    // Only an existing item with a known row gets the moving avatar. A new item opens without it.
    if (item && fromRow >= 0) {
        const QRect avatar =
            VaultItemDelegate::avatarRect(m_list->visualRect(m_listModel->index(fromRow, 0)), isRightToLeft());
        // The avatar is grabbed only when it lies wholly inside the viewport. A card scrolled
        // partly out of view opens without the move.
        if (m_list->viewport()->rect().contains(avatar)) {
            picture = m_list->viewport()->grab(avatar);
            // The start rectangle is mapped into window coordinates, because the move runs over
            // the window.
            from = QRect(m_list->viewport()->mapTo(window(), avatar.topLeft()), avatar.size());
        }
    }
    QPointer<VaultScreen> self(this);
    // The editor returns true when something was saved, and the list then reloads.
    navigator->push(page, [self](std::optional<QVariant> result) {
        if (self && result && result->toBool())
            self->m_model->load();
    });
    if (!picture.isNull())
        SharedElementMove::begin(window(), picture, from, page, QStringLiteral("vault_item_icon_") + item->id);
}

void VaultScreen::openEditor(const VaultItem &item)
{
    openStoredItem(item.id);
}

QCoro::Task<void> VaultScreen::openStoredItem(QString id, int fromRow)
{
    // While a read is pending, further clicks are dropped, so a double click opens only one
    // editor.
    if (m_openingItem)
        co_return;
    m_openingItem = true;
    QPointer<VaultScreen> self(this);
    std::optional<VaultItem> item;
    bool read = true;
    try {
        item = co_await m_source->readItem(id);
    } catch (const std::exception &error) {
        read = false;
        DebugLog::write(QStringLiteral("VaultScreen: could not read item ") + id + QStringLiteral(": ") +
                        describe(error));
    }
    // When the screen is gone, no member is touched.
    if (!self)
        co_return;
    m_openingItem = false;
    if (!item) {
        // A read that succeeded but found nothing means the list is stale, so it reloads. A failed
        // read is only logged.
        if (read)
            m_model->load();
        co_return;
    }
    // The list may have changed while the item was read: the avatar moves only from its own card.
    const QVector<int> &rows = m_model->visibleRows();
    // For example, with row 3 pressed but only 2 rows left, or a different item now on that row,
    // fromRow becomes -1 and the editor opens without the move.
    if (fromRow >= rows.size() || (fromRow >= 0 && m_model->entries()[rows[fromRow]].item.id != id))
        fromRow = -1;
    pushEditor(item, QStringLiteral("credential"), std::nullopt, fromRow);
}

void VaultScreen::startAddFlow()
{
    // Without the editor there is nowhere to add an item to.
    if (!m_providers.itemEditorPage)
        return;
    QPointer<VaultScreen> self(this);
    auto afterCategory = [self](std::optional<QString> categoryType) {
        if (!self || !categoryType)
            return;
        // Categories other than credential go straight to the editor. A credential first passes
        // through the template picker, and closing the picker without a choice opens nothing.
        if (*categoryType != QLatin1String("credential")) {
            self->pushEditor(std::nullopt, *categoryType, std::nullopt);
            return;
        }
        TemplatePickerSheet::show(self, self->m_providers.templates(), [self](std::optional<TemplatePickerResult> r) {
            if (self && r)
                self->pushEditor(std::nullopt, QStringLiteral("credential"), r->templateEntry);
        });
    };
    // Without a category picker, every new item is a credential.
    if (m_providers.categoryPicker)
        m_providers.categoryPicker(this, afterCategory);
    else
        afterCategory(QStringLiteral("credential"));
}

void VaultScreen::openHealthReport()
{
    if (!m_healthButton->isEnabled())
        return; // a report is being gathered
    QList<VaultItem> items;
    items.reserve(m_model->entries().size());
    // All entries are taken, not only the visible rows, so a filter or search does not narrow the
    // report.
    for (const VaultListEntry &entry : m_model->entries())
        items << entry.item;
    // The task runs on its own. The QPointers let it notice when the screen or the button is
    // destroyed.
    collectAndOpenHealth(QPointer<VaultScreen>(this), QPointer<QWidget>(m_healthButton), &m_providers, m_source.get(),
                         std::move(items));
}

void VaultScreen::openFilterSheet()
{
    VaultFilterSheet::show(this, m_providers.vaultSort(), m_providers.vaultCategoryFilter());
}

void VaultScreen::openMenu(int row, const QPoint &viewportPos)
{
    // A row that is no longer visible opens no menu.
    if (row < 0 || row >= m_model->visibleRows().size())
        return;
    // The item is copied, so the menu's handler still has it if the list reloads while the menu is
    // open.
    const VaultItem item = m_model->entries()[m_model->visibleRows()[row]].item;
    const AppLocalizations *l = AppLocalizations::of(this);
    if (!l)
        return;
    auto *menu = new DestructiveMenu(this);
    // The menu frees itself when it closes, so each call makes a new one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor plain = AppTheme::current().textMain;
    menu->addAction(MaterialIcon::icon(QStringLiteral("content_copy"), plain, 20), l->copy())
        ->setData(QStringLiteral("copy"));
    menu->addAction(MaterialIcon::icon(QStringLiteral("share"), plain, 20), l->share())
        ->setData(QStringLiteral("share"));
    QAction *remove =
        menu->addAction(MaterialIcon::icon(QStringLiteral("delete_outline"), AppTheme::error, 20), l->delete_());
    remove->setData(QStringLiteral("delete"));
    DestructiveMenu::markDestructive(remove);
    QPointer<VaultScreen> self(this);
    // The action's data ("copy", "share" or "delete") selects what VaultItemActions::run does.
    connect(menu, &QMenu::triggered, this, [self, item](QAction *action) {
        if (self)
            self->m_actions->run(action->data().toString(), item);
    });
    menu->popup(m_list->viewport()->mapToGlobal(viewportPos));
}

void VaultScreen::keyPressEvent(QKeyEvent *event)
{
    // The paging keys move the list as the wheel does; the search field keeps Home and End.
    QScrollBar *bar = m_list->verticalScrollBar();
    // A key with any modifier other than the keypad's, or any page other than the list, goes to
    // the base handling. For example, Ctrl+End is not handled here.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || m_body->currentWidget() != m_list) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageDown:
        // The scroll bar clamps the value to its range, so paging past the end stops at the
        // maximum.
        bar->setValue(bar->value() + bar->pageStep());
        break;
    case Qt::Key_PageUp:
        bar->setValue(bar->value() - bar->pageStep());
        break;
    case Qt::Key_Home:
        bar->setValue(bar->minimum());
        break;
    case Qt::Key_End:
        bar->setValue(bar->maximum());
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool VaultScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        // The pressed row is recorded for any button, but only the left button starts the hold
        // timer.
        m_pressedRow = index.isValid() ? index.row() : -1;
        m_longPressFired = false;
        if (m_pressedRow >= 0 && mouse->button() == Qt::LeftButton)
            m_longPress->start();
    } else if (event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moving off the pressed card cancels the hold, while moving within the card does not.
        if (m_longPress->isActive() && m_list->indexAt(mouse->position().toPoint()).row() != m_pressedRow)
            m_longPress->stop();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_longPress->stop();
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(pos);
        // Returning false lets the view handle the event itself. This covers a release after a
        // hold, off any row, on a row other than the pressed one, or with a button other than the
        // left.
        if (m_longPressFired || !index.isValid() || index.row() != m_pressedRow || mouse->button() != Qt::LeftButton)
            return false;
        const QRect rowRect = m_list->visualRect(index);
        // A release in the margin around the card does nothing.
        if (!VaultItemDelegate::cardRect(rowRect).contains(pos))
            return false;
        // The menu area lies within the card, so it is tested before the card's own open action.
        if (VaultItemDelegate::menuRect(rowRect, layoutDirection() == Qt::RightToLeft).contains(pos)) {
            openMenu(index.row(), pos);
            return true;
        }
        // The row is passed so the avatar can move from this card into the editor.
        openStoredItem(m_model->entries()[m_model->visibleRows()[index.row()]].item.id, index.row());
        return true;
    }
    return false;
}

void VaultScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void VaultScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A language of the other direction moves the add button to the other corner.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeAddButton();
    // The title bar's tips and the pages' texts in the new language.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void VaultScreen::placeAddButton()
{
    // The lower trailing corner: lower left in a right-to-left language.
    const QSize hint = m_addButton->sizeHint();
    // For example, in a 400-wide left-to-right screen with a 60-wide button, x is 324.
    int x = isRightToLeft() ? 16 : width() - hint.width() - 16;
    // Where the list's scroll bar runs under that corner (a narrow window), the button moves
    // inwards past it, so that the bar stays in view and in reach.
    if (const QScrollBar *bar = m_list->verticalScrollBar(); bar && bar->maximum() > bar->minimum()) {
        const QRect track(bar->mapTo(this, QPoint(0, 0)), bar->size());
        constexpr int gap = 8;
        // The test asks whether the button overlaps the track horizontally. With x 324 and a track
        // from 380 to 389, 324 + 60 = 384 exceeds 380, so x becomes 380 - 8 - 60 = 312.
        if (x < track.right() + 1 && x + hint.width() > track.left())
            x = isRightToLeft() ? track.right() + 1 + gap : track.left() - gap - hint.width();
    }
    // The button sits 21 pixels above the bottom edge, that is 16 plus 5.
    m_addButton->setGeometry(x, height() - hint.height() - 16 - 5, hint.width(), hint.height());
    // Raising keeps the floating button above the body's pages.
    m_addButton->raise();
}

void VaultScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The screen takes the focus so its paging keys and shortcuts answer at once. During a search,
    // the field keeps the focus instead.
    if (!m_model->isSearching())
        setFocus();
}
