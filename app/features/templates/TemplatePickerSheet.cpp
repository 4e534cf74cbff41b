#include "features/templates/TemplatePickerSheet.h"

#include "features/templates/KnownLogoFiles.h"
#include "features/templates/TemplateLogo.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "l10n/ToolkitLabels.h"
#include "models/TemplateCategoryStyle.h"
#include "state/TemplateCatalogueProviders.h"
#include "ui/AppTheme.h"
#include "ui/BusyIndicator.h"
#include "ui/MaterialIcon.h"
#include "ui/MirroredIcon.h"
#include "ui/OverlayHost.h"
#include "ui/ParagraphDirection.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A card row that runs its action when clicked.
class TapCard : public QFrame {
public:
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

QLabel *iconLabel(const QString &name, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(MaterialIcon::pixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// The manual-entry mark: a blue rounded square with a white pencil.
class ManualEntryMark : public QWidget {
public:
    explicit ManualEntryMark(QWidget *parent) : QWidget(parent) { setFixedSize(44 + 16, 44 + 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(8, 8, 44, 44);
        TemplateLogo::paintGlow(painter, box, 14, AppTheme::primary);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::primary);
        painter.drawRoundedRect(box, 14, 14);
        painter.drawPixmap(QRectF(19, 19, 22, 22).toRect(),
                           MaterialIcon::pixmap(QStringLiteral("edit"), 22, Qt::white, devicePixelRatioF()));
    }
};

} // namespace

TemplatePickerSheet *TemplatePickerSheet::show(QWidget *context, TemplateCatalogueProviders &catalogue, Done done)
{
    OverlayHost *overlay = OverlayHost::of(context);
    if (!overlay) {
        if (done)
            done(std::nullopt);
        return nullptr;
    }
    // Every opening starts unfiltered.
    catalogue.resetSelection();
    catalogue.load();
    const int height = overlay->area()->height() * 85 / 100 - 40;
    auto *sheet = new TemplatePickerSheet(catalogue, height, context);
    // The row chosen, kept here until the sheet has closed.
    auto picked = std::make_shared<std::optional<TemplatePickerResult>>();
    // Opens at 85% of the window; dragged between 50% and 95%.
    QWidget *modal = overlay->showBottomSheet(
        sheet,
        [done, picked](std::optional<QVariant>) {
            if (done)
                done(*picked);
        },
        OverlayHost::SheetExtent{0.85, 0.50, 0.95});
    QPointer<QWidget> modalGuard(modal);
    QPointer<OverlayHost> overlayGuard(overlay);
    connect(sheet, &TemplatePickerSheet::chosen, sheet,
            [overlayGuard, modalGuard, picked](const TemplatePickerResult &result) {
                *picked = result;
                if (overlayGuard && modalGuard)
                    overlayGuard->closeModal(modalGuard, QVariant(true));
            });
    return sheet;
}

TemplatePickerSheet::TemplatePickerSheet(TemplateCatalogueProviders &catalogue, int height, QWidget *parent)
    : QWidget(parent), m_catalogue(catalogue), m_height(qMax(320, height))
{
    const AppLocalizations *l = AppLocalizations::of(parent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *title = new QLabel(this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(18);
    title->setFont(titleFont);
    layout->addWidget(title);

    m_search = new QLineEdit(this);
    m_search->setClearButtonEnabled(true);
    QAction *searchMark = m_search->addAction(MaterialIcon::icon(QStringLiteral("search"), QColor(0xFF94A3B8u), 20),
                                              QLineEdit::LeadingPosition);
    // The field's two icon buttons carry their names as tooltips, as every icon-only button does.
    searchMark->setToolTip(ToolkitLabels::searchFieldLabel(parent));
    if (auto *clear = m_search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setToolTip(ToolkitLabels::clearButtonTooltip(parent));
    m_search->setMinimumHeight(44);
    const AppTheme::Colors &colors = AppTheme::current();
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 12px; "
                                           "padding: 0 8px; } QLineEdit:focus { border-color: %3; }")
                                .arg(AppTheme::css(colors.card),
                                     AppTheme::css(AppTheme::withAlpha(QColor(0xFF94A3B8u), 0.3)),
                                     AppTheme::css(AppTheme::primary)));
    layout->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_catalogue.setTemplateSearchQuery(text); });

    m_chipRow = new QWidget(this);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(8);
    auto *chipScroll = new QScrollArea(this);
    chipScroll->setWidget(m_chipRow);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setFixedHeight(48);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(chipScroll);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("PickerRows"));
    m_rows->setStyleSheet(QStringLiteral("QWidget#PickerRows { background: transparent; }"));
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 8, 0, 24);
    m_rowLayout->setSpacing(10);
    m_scroll->setWidget(m_rows);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    if (l) {
        title->setText(l->selectTemplate());
        m_search->setPlaceholderText(l->searchTemplates());
    }
    connect(&m_catalogue, &TemplateCatalogueProviders::changed, this, [this] {
        rebuildChips();
        rebuildRows();
    });
    rebuildChips();
    rebuildRows();
}

QStringList TemplatePickerSheet::rowTitles() const
{
    return m_titles;
}

QWidget *TemplatePickerSheet::chip(const QString &categoryId) const
{
    return m_chips.value(categoryId);
}

void TemplatePickerSheet::chooseRow(int row)
{
    if (row >= 0 && row < m_taps.size())
        m_taps[row]();
}

// Hidden at once and deleted later: the chip or card that was clicked may be the one whose
// signal led here, still in its own event handler.
void TemplatePickerSheet::clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void TemplatePickerSheet::rebuildChips()
{
    clearLayout(m_chipLayout);
    m_chips.clear();
    const auto &categories = m_catalogue.templateCategories();
    if (categories.isLoading()) {
        m_chipLayout->addWidget(new BusyIndicator(24, m_chipRow));
        m_chipLayout->addStretch(1);
        return;
    }
    if (!categories.hasData() || !categories.value)
        return;
    const AppLocalizations *l = AppLocalizations::of(this);
    const bool dark = AppTheme::isDark();
    const auto &selected = m_catalogue.selectedTemplateCategory();
    for (const TemplateCategory &category : *categories.value) {
        const bool isSelected = selected && *selected == category.id;
        auto *button = new QPushButton(m_chipRow);
        button->setCursor(Qt::PointingHandCursor);
        button->setText(l ? CategoryLabelLookup::lookupCategoryLabel(*l, category.nameKey) : category.nameKey);
        if (const auto glyph = category.iconData())
            button->setIcon(MaterialIcon::icon(glyph->name, isSelected ? QColor(Qt::white) : QColor(0xFF94A3B8u), 16));
        button->setIconSize(QSize(16, 16));
        QString background, border, text;
        if (isSelected) {
            background = border = AppTheme::css(AppTheme::primary);
            text = QStringLiteral("white");
        } else if (dark) {
            background = AppTheme::css(AppTheme::withAlpha(Qt::white, 0.06));
            border = AppTheme::css(AppTheme::withAlpha(Qt::white, 0.08));
            text = AppTheme::css(AppTheme::withAlpha(Qt::white, 0.70));
        } else {
            background = QStringLiteral("white");
            border = AppTheme::css(QColor(0xFFE2E8F0u));
            text = AppTheme::css(QColor(0xFF334155u));
        }
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; "
                           "color: %3; font-size: 13px; font-weight: %4; padding: 6px 12px; }")
                .arg(background, border, text, isSelected ? QStringLiteral("bold") : QStringLiteral("500")));
        const QString id = category.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            const auto &current = m_catalogue.selectedTemplateCategory();
            if (current && *current == id)
                m_catalogue.setSelectedTemplateCategory(std::nullopt);
            else
                m_catalogue.setSelectedTemplateCategory(id);
        });
        m_chipLayout->addWidget(button);
        m_chips.insert(category.id, button);
    }
    m_chipLayout->addStretch(1);
}

QWidget *TemplatePickerSheet::makeRow(const QString &title, const QString &subtitle, QWidget *mark,
                                      std::function<void()> onTap)
{
    auto *card = new TapCard(m_rows);
    card->setObjectName(QStringLiteral("Card"));
    card->setCursor(Qt::PointingHandCursor);
    card->onTap = onTap;
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(8, 4, 16, 4);
    row->setSpacing(8);
    mark->setParent(card);
    row->addWidget(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(title, card);
    // A Latin service name stands beside its logo in a right-to-left list too.
    name->setAlignment(ParagraphDirection::leadingEdge(card->layoutDirection()) | Qt::AlignVCenter);
    QFont font = name->font();
    font.setBold(true);
    font.setPixelSize(16);
    name->setFont(font);
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto *labels = new QLabel(card);
        labels->setProperty("role", QStringLiteral("secondary"));
        labels->setText(labels->fontMetrics().elidedText(subtitle, Qt::ElideRight, 360));
        texts->addWidget(labels);
    }
    row->addLayout(texts, 1);
    row->addWidget(iconLabel(MirroredIcon::name(QStringLiteral("chevron_right"), card), 22, QColor(0xFF94A3B8u), card));
    m_taps << onTap;
    m_titles << title;
    return card;
}

void TemplatePickerSheet::rebuildRows()
{
    clearLayout(m_rowLayout);
    m_taps.clear();
    m_titles.clear();
    const AppLocalizations *l = AppLocalizations::of(this);
    const auto filtered = m_catalogue.filteredTemplates();
    if (filtered.isLoading()) {
        m_rowLayout->addStretch(1);
        m_rowLayout->addWidget(new BusyIndicator(36, m_rows), 0, Qt::AlignHCenter);
        m_rowLayout->addStretch(1);
        return;
    }
    if (filtered.hasError()) {
        // Without a catalogue the user can still enter a login by hand.
        m_rowLayout->addWidget(makeRow(l ? l->manualEntry() : QString(), QString(), new ManualEntryMark(nullptr),
                                       [this] { emit chosen(TemplatePickerResult{}); }));
        auto *error = new QLabel((l ? l->error() : QString()) + QStringLiteral(": ") + filtered.errorText, m_rows);
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        error->setProperty("role", QStringLiteral("secondary"));
        m_rowLayout->addWidget(error);
        m_rowLayout->addStretch(1);
        return;
    }
    m_rowLayout->addWidget(makeRow(l ? l->manualEntry() : QString(), QString(), new ManualEntryMark(nullptr),
                                   [this] { emit chosen(TemplatePickerResult{}); }));
    for (const PasswordTemplate &entry : filtered.value) {
        QStringList labels;
        for (const TemplateField &field : entry.fields)
            labels << (l ? FieldLabelLookup::lookupFieldLabel(*l, field.labelKey) : field.labelKey);
        const QColor color(
            entry.brandColor().value_or(TemplateCategoryStyle::colorForTemplateCategory(entry.categoryId)));
        auto *logo = new TemplateLogo(QStringLiteral("assets/logos/") + entry.icon, entry.name, color, 44);
        m_rowLayout->addWidget(makeRow(entry.name, labels.join(QStringLiteral(" · ")), logo,
                                       [this, entry] { emit chosen(TemplatePickerResult{entry}); }));
    }
    m_rowLayout->addStretch(1);
}
