#include "features/editor/CategoryPickerSheet.h"

#include "features/editor/CategoryTile.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "models/CategoryPresets.h"
#include "ui/AppTheme.h"
#include "ui/OverlayHost.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

CategoryPickerSheet::CategoryPickerSheet(std::optional<QString> selectedId, QWidget *context, QWidget *parent)
    : QFrame(parent), m_context(context)
{
    setObjectName(QStringLiteral("CategoryPicker"));
    const AppLocalizations *l = AppLocalizations::of(context);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("SheetContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 24);
    layout->setSpacing(10);
    auto *title = new QLabel(l ? l->selectCategory() : QString(), content);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
    layout->addWidget(title);

    const bool dark = AppTheme::isDark();
    for (const char *group : {"basic", "finance", "network"}) {
        const QList<CategoryPreset> presets = CategoryPresets::byGroup(QLatin1String(group));
        if (presets.isEmpty())
            continue;
        auto *heading =
            new QLabel(l ? GroupLabelLookup::lookupGroupLabel(*l, QLatin1String(group)) : QString(group), content);
        heading->setStyleSheet(QStringLiteral("font-weight: bold; color: %1; margin-top: 8px;")
                                   .arg(AppTheme::css(AppTheme::current().onSurfaceVariant)));
        layout->addWidget(heading);
        auto *card = new QFrame(content);
        card->setObjectName(QStringLiteral("Card"));
        auto *tiles = new QVBoxLayout(card);
        tiles->setContentsMargins(0, 4, 0, 4);
        tiles->setSpacing(0);
        for (int i = 0; i < presets.size(); ++i) {
            const CategoryPreset &preset = presets[i];
            if (i > 0) {
                auto *divider = new QFrame(card);
                divider->setFixedHeight(1);
                divider->setStyleSheet(
                    QStringLiteral("background: %1; margin-left: 68px;")
                        .arg(dark ? AppTheme::css(AppTheme::withAlpha(Qt::white, 0.06)) : QStringLiteral("#F1F5F9")));
                tiles->addWidget(divider);
            }
            auto *tile = new CategoryTile(
                preset, l ? CategoryPresetTitleLookup::lookupCategoryPresetTitle(*l, preset.nameKey) : preset.nameKey,
                selectedId && *selectedId == preset.categoryType, card);
            const QString type = preset.categoryType;
            connect(tile, &CategoryTile::clicked, this, [this, type] { emit chosen(type); });
            tiles->addWidget(tile);
        }
        layout->addWidget(card);
    }
    layout->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

QSize CategoryPickerSheet::sizeHint() const
{
    const QWidget *window = m_context ? m_context->window() : nullptr;
    return {QFrame::sizeHint().width(), window ? window->height() * 3 / 4 : 600};
}

QWidget *CategoryPickerSheet::show(QWidget *context, std::optional<QString> selectedId, Answer answer)
{
    OverlayHost *overlay = OverlayHost::of(context);
    if (!overlay) {
        answer(std::nullopt);
        return nullptr;
    }
    auto *sheet = new CategoryPickerSheet(std::move(selectedId), context);
    QPointer<OverlayHost> host(overlay);
    // Opens at three quarters of the window; dragged between 40% and 95%.
    QWidget *modal = overlay->showBottomSheet(
        sheet,
        [answer](std::optional<QVariant> result) {
            answer(result ? std::optional<QString>(result->toString()) : std::nullopt);
        },
        OverlayHost::SheetExtent{0.75, 0.40, 0.95});
    QPointer<QWidget> guard(modal);
    connect(sheet, &CategoryPickerSheet::chosen, overlay, [host, guard](const QString &type) {
        if (host && guard)
            host->closeModal(guard, type);
    });
    return modal;
}
