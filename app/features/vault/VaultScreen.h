#pragma once

#include "models/PasswordTemplate.h"
#include "models/VaultItem.h"

#include <QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class AppProviders;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QLabel;
class QTimer;
class QVBoxLayout;
class VaultItemActions;
class VaultItemDelegate;
class VaultItemSource;
class VaultListModel;
class VaultScreenModel;

// The vault tab: title bar with search, health report and filter; the cards of the items in a
// virtualized list; the add button. Its state lives in VaultScreenModel.
class VaultScreen : public QWidget {
    Q_OBJECT
public:
    VaultScreen(AppProviders &providers, std::unique_ptr<VaultItemSource> source, QWidget *parent = nullptr);
    ~VaultScreen() override;

    VaultScreenModel &model() const { return *m_model; }
    VaultItemActions &actions() const { return *m_actions; }
    QListView *listView() const { return m_list; }
    // The floating add button (in its glow).
    QWidget *addButton() const { return m_addButton; }
    QLineEdit *searchField() const { return m_search; }
    // The text of the centred line shown instead of the list, or empty.
    QString messageText() const;

    void startAddFlow();
    void openHealthReport();
    void openFilterSheet();
    // Opens the editor for an item, as the store holds it, and reloads when it returns true.
    void openEditor(const VaultItem &item);
    // The card menu of the row at a position of the list's viewport.
    void openMenu(int row, const QPoint &viewportPos);

signals:
    // The way to the restores of the settings tab was taken; the tab shell shows that tab.
    void settingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Loads the list now, or once the unlock that is running has succeeded.
    void loadOnceUnlocked();
    QWidget *buildTitleBar();
    void buildBody(QVBoxLayout *outer);
    QWidget *buildErrorPage();
    QWidget *buildEmptyPage();
    QWidget *buildCardList();
    QWidget *buildMissingPage();
    void buildAddButton();
    void buildLongPress();
    void connectControls();
    void installShortcuts();
    void refresh();
    // The body page only: what a search keystroke or a filter change can alter.
    void showBody();
    void toggleSearch();
    void placeAddButton();
    void pushEditor(const std::optional<VaultItem> &item, const QString &categoryType,
                    const std::optional<PasswordTemplate> &templateEntry, int fromRow = -1);
    // The editor for the stored item with this id (a card holds only what it shows), its avatar
    // moving from the card of the row when one is given. An item the store no longer holds is
    // not opened: the list is read again instead.
    QCoro::Task<void> openStoredItem(QString id, int fromRow = -1);

    AppProviders &m_providers;
    std::unique_ptr<VaultItemSource> m_source;
    VaultScreenModel *m_model;
    VaultItemActions *m_actions;
    VaultListModel *m_listModel;
    VaultItemDelegate *m_delegate;
    QWidget *m_logo;
    QWidget *m_searchBox;
    QLineEdit *m_search;
    QToolButton *m_searchToggle;
    QToolButton *m_healthButton;
    QToolButton *m_filterButton;
    QStackedWidget *m_body;
    QListView *m_list;
    QLabel *m_message;
    QWidget *m_addButton;
    QTimer *m_longPress;
    int m_pressedRow = -1;
    bool m_longPressFired = false;
    // A screen made before the unlock ended has asked for its first load.
    bool m_loadRequested = false;
    // An item is being read for the editor: a second press opens no second editor.
    bool m_openingItem = false;
};
