/*
 * Opens the editor's overlays over the screen and routes each answer back into the AddItemModel. A
 * category choice goes to switchCategory, a generated password to the caller's callback, a swatch
 * to setSelectedColor and a confirmed deletion to deleteItem; the history sheet only shows
 * entries. Callbacks are guarded by QPointer or by the screen as the connection's context, so an
 * answer that arrives after the screen or host is gone is dropped. The openers that need an
 * OverlayHost return quietly without one.
 */
#include "features/editor/AddItemSheets.h"

#include "features/editor/AddItemForm.h"
#include "features/editor/AddItemModel.h"
#include "features/editor/CategoryPickerSheet.h"
#include "features/editor/PasswordHistorySheet.h"
#include "l10n/AppLocalizations.h"
#include "state/AppProviders.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordGeneratorSheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AddItemSheets::AddItemSheets(AppProviders &providers, AddItemModel &model, const AppLocalizations &l, QWidget &screen)
    : m_providers(providers), m_model(model), m_l(l), m_screen(screen)
{
}

void AddItemSheets::openCategoryPicker()
{
    QPointer<QWidget> screen(&m_screen);
    AddItemModel *model = &m_model;
    // An empty type means the picker closed without a choice, and nothing changes.
    CategoryPickerSheet::show(&m_screen, m_model.selectedCategoryType(), [screen, model](std::optional<QString> type) {
        if (screen && type)
            model->switchCategory(*type);
    });
}

void AddItemSheets::openGenerator(std::function<void(const QString &password)> used)
{
    OverlayHost *overlay = OverlayHost::of(&m_screen);
    if (!overlay)
        return;
    auto *sheet = new PasswordGeneratorSheet(m_providers.clock(), false, &m_screen);
    QPointer<OverlayHost> host(overlay);
    QPointer<QWidget> screen(&m_screen);
    // The modal is guarded so a sheet closed some other way is not closed twice.
    QPointer<QWidget> modal = overlay->showBottomSheet(sheet, {});
    // Using the screen as context ends the connection when the screen is destroyed; the password
    // is handed over before the sheet is closed.
    QObject::connect(sheet, &PasswordGeneratorSheet::used, &m_screen,
                     [screen, host, modal, used = std::move(used)](const QString &password) {
                         if (screen)
                             used(password);
                         if (host && modal)
                             host->closeModal(modal, std::nullopt);
                     });
}

void AddItemSheets::openColorSheet()
{
    OverlayHost *overlay = OverlayHost::of(&m_screen);
    if (!overlay)
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ColorSheet"));
    auto *layout = new QVBoxLayout(content);
    auto *title = new QLabel(m_l.chooseColor(), content);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    QPointer<OverlayHost> host(overlay);
    // Each swatch's lambda is made before showBottomSheet returns the modal. The shared holder
    // lets all of them see the pointer once it is set at the end.
    auto modalHolder = std::make_shared<QPointer<QWidget>>();
    const QList<quint32> &palette = AddItemModel::palette();
    for (int i = 0; i < palette.size(); ++i) {
        const quint32 color = palette[i];
        auto *circle = new QPushButton(content);
        // The name is the colour in eight lowercase hex digits, for example 0xff2196f3 gives
        // "Swatch_ff2196f3".
        circle->setObjectName(QStringLiteral("Swatch_%1").arg(color, 8, 16, QLatin1Char('0')));
        circle->setFixedSize(44, 44);
        circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px; border: none;")
                                  .arg(AppTheme::css(QColor::fromRgba(color))));
        // When no colour is chosen, the comparison is false and no swatch is marked.
        const bool marked = m_model.selectedColor() == color;
        circle->setProperty("marked", marked);
        if (marked)
            circle->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
        QObject::connect(circle, &QPushButton::clicked, &m_screen, [this, color, host, modalHolder] {
            m_model.setSelectedColor(color);
            if (host && *modalHolder)
                host->closeModal(*modalHolder, std::nullopt);
        });
        // Five swatches per row: index 7 goes to row 1, column 2.
        grid->addWidget(circle, i / 5, i % 5, Qt::AlignCenter);
    }
    layout->addLayout(grid);
    *modalHolder = overlay->showBottomSheet(content, {});
}

void AddItemSheets::openHistorySheet()
{
    OverlayHost *overlay = OverlayHost::of(&m_screen);
    if (!overlay)
        return;
    // The locale is read once, so the open sheet keeps the format it was opened with.
    const QString locale = m_providers.locale().state();
    auto *sheet = new PasswordHistorySheet(
        m_model.passwordHistory(), m_providers.clipboard(),
        [locale](qint64 ms) { return AddItemForm::formatTimestamp(ms, locale); }, &m_screen);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(sheet);
    // The whole sheet, handle and margins with it, takes at most 70% of the window's height.
    constexpr int kSheetChrome = 28 + 24;
    // Example: with an 800 high area, the cap is 560 minus 52, so 508. A sheet wanting 300 gets
    // 308, one wanting 700 gets 508, and qMax keeps a tiny area from giving a negative height.
    scroll->setFixedHeight(
        qMax(0, qMin(sheet->sizeHint().height() + 8, overlay->area()->height() * 7 / 10 - kSheetChrome)));
    overlay->showBottomSheet(scroll, {});
}

void AddItemSheets::confirmDelete()
{
    OverlayHost *overlay = OverlayHost::of(&m_screen);
    // Only an existing item can be deleted, so a new item gets no question.
    if (!overlay || !m_model.isExisting())
        return;
    QPointer<QWidget> screen(&m_screen);
    AddItemModel *model = &m_model;
    overlay->showDialog(m_l.deleteItem(), m_l.deleteConfirmation(),
                        {{m_l.cancel(), false, false}, {m_l.delete_(), true, false, true}},
                        [screen, model](std::optional<QVariant> answer) {
                            // Only a true answer deletes; Cancel or a dismissal with no answer
                            // changes nothing.
                            if (screen && answer && answer->toBool())
                                (void)model->deleteItem();
                        });
}
