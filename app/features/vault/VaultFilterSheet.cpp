/*
 * Builds the sheet's content: a sort heading with two title orders and a tag heading with five
 * tags, each a tappable row that writes its value straight into the shared sort or filter holder.
 * Any change of either holder, the sheet's own taps included, rebuilds the whole column, so the
 * marked rows are always drawn from the holders' current text. show() only creates the sheet and
 * hands it to the overlay's bottom sheet.
 */
#include "features/vault/VaultFilterSheet.h"

#include "l10n/AppLocalizations.h"
#include "state/TextStateHolder.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/OverlayHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// A row that runs onTap when a left-button release is delivered to it; with onTap left empty, the
// release does nothing.
class ChoiceRow : public QWidget {
public:
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onTap)
            onTap();
    }
};

} // namespace

VaultFilterSheet::VaultFilterSheet(TextStateHolder &sort, TextStateHolder &filter, QWidget *parent)
    : QWidget(parent), m_sort(sort), m_filter(filter), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 4, 0, 8);
    m_column->setSpacing(4);
    // Both holders are watched, so a choice made elsewhere is marked here too; the first rebuild
    // fills the column before the sheet is shown.
    connect(&m_sort, &TextStateHolder::stateChanged, this, &VaultFilterSheet::rebuild);
    connect(&m_filter, &TextStateHolder::stateChanged, this, &VaultFilterSheet::rebuild);
    rebuild();
}

// Returns null and creates nothing when the context has no overlay host; otherwise the sheet is
// parented to the context and handed to the overlay.
VaultFilterSheet *VaultFilterSheet::show(QWidget *context, TextStateHolder &sort, TextStateHolder &filter)
{
    OverlayHost *overlay = OverlayHost::of(context);
    if (!overlay)
        return nullptr;
    auto *sheet = new VaultFilterSheet(sort, filter, context);
    overlay->showBottomSheet(sheet, {});
    return sheet;
}

void VaultFilterSheet::rebuild()
{
    // Rows are deleted later rather than at once, because a rebuild can start from a row's own tap
    // through setState and stateChanged, and that row may still be inside its mouse event.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const AppLocalizations *l = AppLocalizations::of(this);
    // Without localisations the column stays empty.
    if (!l)
        return;
    const bool dark = AppTheme::isDark();
    auto heading = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        QFont font = label->font();
        font.setPixelSize(15);
        font.setBold(true);
        label->setFont(font);
        label->setContentsMargins(0, 12, 0, 4);
        m_column->addWidget(label);
    };
    // A chosen row gets the primary fill behind a white icon, a demibold primary-coloured label
    // and a trailing check; the others get a faint square and a secondary-coloured icon.
    auto row = [this, dark](const QString &label, const QString &icon, bool chosen, std::function<void()> onTap) {
        auto *line = new ChoiceRow(this);
        line->setCursor(Qt::PointingHandCursor);
        line->onTap = std::move(onTap);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(12);
        auto *square = new QLabel(line);
        square->setFixedSize(36, 36);
        square->setAlignment(Qt::AlignCenter);
        const QColor background =
            chosen ? AppTheme::primary : (dark ? AppTheme::withAlpha(Qt::white, 0.05) : QColor(0xFFF1F5F9u));
        square->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(AppTheme::css(background)));
        square->setPixmap(MaterialIcon::pixmap(icon, 18, chosen ? QColor(Qt::white) : AppTheme::current().textSecondary,
                                               line->devicePixelRatioF()));
        layout->addWidget(square);
        auto *text = new QLabel(label, line);
        QFont font = text->font();
        font.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
        text->setFont(font);
        if (chosen)
            text->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::primary)));
        layout->addWidget(text, 1);
        if (chosen) {
            auto *check = new QLabel(line);
            check->setPixmap(
                MaterialIcon::pixmap(QStringLiteral("check"), 20, AppTheme::primary, line->devicePixelRatioF()));
            layout->addWidget(check);
        }
        m_column->addWidget(line);
    };
    heading(l->sortBy());
    // The holder stores fixed keys and the labels come from the localisations; a row is marked
    // when the holder's text equals its key, e.g. "title_desc" marks the second row.
    for (const auto &[value, label] : {std::pair{QStringLiteral("title_asc"), l->titleAsc()},
                                       std::pair{QStringLiteral("title_desc"), l->titleDesc()}})
        row(label, QStringLiteral("sort_by_alpha"), m_sort.state() == value,
            [this, sort = value] { m_sort.setState(sort); });
    heading(l->tag());
    struct Tag {
        QString value, label, icon;
    };
    // Tag values are compared with the filter holder's text whatever the shown label is; a holder
    // value that matches none leaves no tag row marked.
    const Tag tags[] = {
        {QStringLiteral("All Items"), l->allItems(), QStringLiteral("apps")},
        {QStringLiteral("Work"), l->work(), QStringLiteral("work_outline")},
        {QStringLiteral("Personal"), l->personal(), QStringLiteral("person_outline")},
        {QStringLiteral("Finance"), l->finance(), QStringLiteral("money")},
        {QStringLiteral("General"), l->general(), QStringLiteral("folder_open")},
    };
    for (const Tag &tag : tags) {
        // The value is captured by copy, so the tap still works after the local array has gone.
        const QString value = tag.value;
        row(tag.label, tag.icon, m_filter.state() == value, [this, value] { m_filter.setState(value); });
    }
}
