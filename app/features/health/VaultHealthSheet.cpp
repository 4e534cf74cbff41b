#include "features/health/VaultHealthSheet.h"

#include "features/health/VaultHealthScan.h"
#include "l10n/AppLocalizations.h"
#include "ui/AppTheme.h"
#include "ui/BusyIndicator.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/OverlayHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kRed(0xFFEF4444u), kAmber(0xFFF59E0Bu), kBlue(0xFF3B82F6u), kGreen(0xFF10B981u), kBrand(0xFF4D95F3u);

QLabel *text(const QString &value, int pixelSize, bool bold, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(color)));
    return label;
}

QLabel *icon(const QString &name, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(MaterialIcon::pixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

// Empties a layout with its nested layouts. A nested layout is its own layout item, and the
// widgets it arranges belong to the body, not to it: they go separately.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
            delete item;
        } else if (QLayout *nested = item->layout()) {
            clearLayout(nested);
            delete nested;
        } else {
            delete item;
        }
    }
}

class RowCard : public QFrame {
public:
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onTap)
            onTap();
    }
};

} // namespace

VaultHealthSheet::VaultHealthSheet(QList<VaultHealthEntry> entries, VaultHealthAnalysis::StrengthRater rate,
                                   qint64 nowMs, QUrl rangeServiceUrl, int height, QWidget *parent)
    : QWidget(parent), m_entries(std::move(entries)), m_analysis(VaultHealthAnalysis::analyze(m_entries, nowMs, rate)),
      m_scan(new VaultHealthScan(m_entries, std::move(rangeServiceUrl), this)), m_height(qMax(360, height))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("HealthBody"));
    body->setStyleSheet(QStringLiteral("QWidget#HealthBody { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 2, 0, 32);
    m_column->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    connect(m_scan, &VaultHealthScan::changed, this, &VaultHealthSheet::rebuild);
    rebuild();
}

VaultHealthSheet::~VaultHealthSheet()
{
    m_scan->cancel();
}

VaultHealthSheet *VaultHealthSheet::show(QWidget *context, QList<VaultHealthEntry> entries,
                                         VaultHealthAnalysis::StrengthRater rate, qint64 nowMs, QUrl rangeServiceUrl,
                                         OpenItem onOpenItem)
{
    OverlayHost *overlay = OverlayHost::of(context);
    if (!overlay)
        return nullptr;
    const int height = overlay->area()->height() * 82 / 100 - 40;
    auto *sheet =
        new VaultHealthSheet(std::move(entries), std::move(rate), nowMs, std::move(rangeServiceUrl), height, context);
    QWidget *modal = overlay->showBottomSheet(sheet, {});
    QPointer<QWidget> modalGuard(modal);
    QPointer<OverlayHost> overlayGuard(overlay);
    connect(sheet, &VaultHealthSheet::itemChosen, overlay,
            [overlayGuard, modalGuard, onOpenItem](const VaultItem &item) {
                // The sheet closes first; then the item opens.
                if (overlayGuard && modalGuard)
                    overlayGuard->closeModal(modalGuard, std::nullopt);
                if (onOpenItem)
                    onOpenItem(item);
            });
    return sheet;
}

int VaultHealthSheet::securityScore() const
{
    return VaultHealthAnalysis::securityScore(int(m_entries.size()), int(m_analysis.weakCount()),
                                              int(m_analysis.reusedCount()), int(m_analysis.oldCount()),
                                              int(m_scan->breachCounts().size()), m_scan->checkedCount());
}

void VaultHealthSheet::rebuild()
{
    clearLayout(m_column);
    m_headings.clear();
    m_scanButton = nullptr;
    const AppLocalizations *l = AppLocalizations::of(this);
    if (!l)
        return;
    QWidget *body = m_column->parentWidget();
    const int score = securityScore();
    const QColor scoreColor(VaultHealthAnalysis::scoreColor(score));

    // Header: shield, title and subtitle, score badge.
    auto *header = new QWidget(body);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 16);
    auto *shield = new QLabel(header);
    shield->setFixedSize(44, 44);
    shield->setAlignment(Qt::AlignCenter);
    shield->setPixmap(MaterialIcon::pixmap(QStringLiteral("shield"), 24, scoreColor, devicePixelRatioF()));
    shield->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;")
                              .arg(AppTheme::css(AppTheme::withAlpha(scoreColor, 0.16))));
    headerRow->addWidget(shield);
    auto *titles = new QVBoxLayout;
    titles->addWidget(text(l->vaultHealthTitle(), 18, true, QColor(), header));
    auto *subtitle = text(l->vaultHealthSubtitle(int(m_entries.size())), 13, false, QColor(), header);
    subtitle->setProperty("role", QStringLiteral("secondary"));
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    auto *badge = text(QString::number(score) + QStringLiteral(" / 100"), 16, true, scoreColor, header);
    QFont badgeFont = badge->font();
    badgeFont.setWeight(QFont::ExtraBold);
    badge->setFont(badgeFont);
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 16px; "
                                        "padding: 6px 12px;")
                             .arg(AppTheme::css(scoreColor), AppTheme::css(AppTheme::withAlpha(scoreColor, 0.15)),
                                  AppTheme::css(AppTheme::withAlpha(scoreColor, 0.45))));
    headerRow->addWidget(badge);
    m_column->addWidget(header);

    // Stat cards.
    auto *stats = new QHBoxLayout;
    stats->setSpacing(10);
    struct Stat {
        QColor color;
        QString icon;
        qsizetype count;
        QString label;
    };
    const Stat cards[] = {
        {kRed, QStringLiteral("warning"), m_analysis.weakCount(), l->vaultHealthWeak()},
        {kAmber, QStringLiteral("copy_all"), m_analysis.reusedCount(), l->vaultHealthReused()},
        {kBlue, QStringLiteral("history"), m_analysis.oldCount(), l->vaultHealthOld()},
    };
    for (const Stat &stat : cards) {
        auto *card = new QFrame(body);
        card->setObjectName(QStringLiteral("Card"));
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(8, 12, 8, 12);
        column->setSpacing(4);
        column->addWidget(icon(stat.icon, 22, stat.color, card), 0, Qt::AlignHCenter);
        column->addWidget(text(QString::number(stat.count), 20, true, stat.color, card), 0, Qt::AlignHCenter);
        auto *label = text(stat.label, 12, false, QColor(), card);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("role", QStringLiteral("secondary"));
        column->addWidget(label);
        stats->addWidget(card, 1);
    }
    m_column->addLayout(stats);
    m_column->addSpacing(16);

    // Breach box.
    auto *breach = new QFrame(body);
    breach->setObjectName(QStringLiteral("BreachBox"));
    breach->setStyleSheet(QStringLiteral("QFrame#BreachBox { border: 1px solid %1; border-radius: 18px; background: "
                                         "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3); }")
                              .arg(AppTheme::css(AppTheme::withAlpha(kBrand, 0.35)),
                                   AppTheme::css(AppTheme::withAlpha(kBrand, 0.14)),
                                   AppTheme::css(AppTheme::withAlpha(QColor(0xFF6366F1u), 0.08))));
    auto *breachColumn = new QVBoxLayout(breach);
    breachColumn->setContentsMargins(16, 14, 16, 14);
    auto *breachTitle = new QHBoxLayout;
    breachTitle->addWidget(icon(QStringLiteral("radar"), 22, kBrand, breach));
    auto *breachHeading = text(l->vaultHealthBreachCheckTitle(), 14, true, QColor(), breach);
    breachHeading->setWordWrap(true);
    breachTitle->addWidget(breachHeading, 1);
    breachColumn->addLayout(breachTitle);
    auto *desc = text(l->vaultHealthBreachCheckDesc(), 13, false, QColor(), breach);
    desc->setWordWrap(true);
    desc->setProperty("role", QStringLiteral("secondary"));
    breachColumn->addWidget(desc);
    auto *scanButton = new KitButton(KitButton::Kind::filled, breach);
    m_scanButton = scanButton;
    m_scanButton->setMinimumHeight(44);
    if (m_scan->isScanning()) {
        scanButton->setBusy(true);
        m_scanButton->setEnabled(false);
        m_scanButton->setText(l->vaultHealthScanning());
    } else {
        scanButton->setIconName(QStringLiteral("security"));
        m_scanButton->setText(m_scan->hasScanned() ? l->vaultHealthRescan(int(m_scan->breachCounts().size()))
                                                   : l->vaultHealthStartScan());
        connect(m_scanButton, &QPushButton::clicked, m_scan, &VaultHealthScan::start);
    }
    breachColumn->addWidget(m_scanButton);
    // Lookups that failed are said, never taken for safe.
    m_uncheckedNotice.clear();
    if (m_scan->failedCount() > 0 && !m_scan->isScanning())
        m_uncheckedNotice = l->vaultHealthUncheckedCount(m_scan->failedCount());
    if (!m_uncheckedNotice.isEmpty()) {
        auto *notice = text(m_uncheckedNotice, 13, true, kAmber, breach);
        notice->setWordWrap(true);
        breachColumn->addWidget(notice);
    }
    m_column->addWidget(breach);

    // Sections.
    struct Section {
        QString heading;
        QColor color;
        QList<std::pair<VaultHealthEntry, QString>> rows;
    };
    QList<Section> sections;
    Section breached{l->vaultHealthBreachedSection(), kRed, {}};
    for (const VaultHealthEntry &entry : m_entries) {
        const auto it = m_scan->breachCounts().constFind(entry.item.id);
        if (it != m_scan->breachCounts().constEnd())
            breached.rows.append({entry, l->vaultHealthBreachedBadge(*it)});
    }
    sections << breached;
    auto section = [](const QString &heading, const QColor &color, const QList<VaultHealthEntry> &entries,
                      const QString &badgeText) {
        Section s{heading, color, {}};
        for (const VaultHealthEntry &entry : entries)
            s.rows.append({entry, badgeText});
        return s;
    };
    sections << section(l->vaultHealthWeakSection(), kRed, m_analysis.weakEntries(), l->vaultHealthWeak());
    sections << section(l->vaultHealthReusedSection(), kAmber, m_analysis.reusedEntries(), l->vaultHealthReusedBadge());
    sections << section(l->vaultHealthOldSection(), kBlue, m_analysis.oldEntries(), l->vaultHealthOldBadge());
    bool any = false;
    for (const Section &s : std::as_const(sections)) {
        if (s.rows.isEmpty())
            continue;
        any = true;
        m_headings << s.heading;
        m_column->addSpacing(20);
        auto *heading = text(s.heading, 15, true, s.color, body);
        m_column->addWidget(heading);
        m_column->addSpacing(8);
        for (const auto &[entry, badgeText] : s.rows) {
            auto *row = new RowCard(body);
            row->setObjectName(QStringLiteral("Card"));
            row->setCursor(Qt::PointingHandCursor);
            const VaultItem item = entry.item;
            row->onTap = [this, item] { emit itemChosen(item); };
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(14, 10, 10, 10);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(text(entry.item.title, 14, true, QColor(), row));
            if (!entry.username.isEmpty()) {
                auto *user = text(entry.username, 12, false, QColor(), row);
                user->setProperty("role", QStringLiteral("secondary"));
                texts->addWidget(user);
            }
            line->addLayout(texts, 1);
            auto *rowBadge = text(badgeText, 11, true, s.color, row);
            rowBadge->setStyleSheet(
                QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 8px;")
                    .arg(AppTheme::css(s.color), AppTheme::css(AppTheme::withAlpha(s.color, 0.15))));
            line->addWidget(rowBadge);
            line->addWidget(icon(QStringLiteral("chevron_right"), 20, QColor(0xFF94A3B8u), row));
            m_column->addWidget(row);
            m_column->addSpacing(8);
        }
    }
    // All good only when nothing was found and no lookup is left unanswered.
    m_allGood = !any && m_scan->failedCount() == 0;
    if (m_allGood) {
        m_column->addSpacing(28);
        m_column->addWidget(icon(QStringLiteral("verified_user"), 56, kGreen, body), 0, Qt::AlignHCenter);
        auto *good = text(l->vaultHealthAllGood(), 14, false, QColor(), body);
        good->setAlignment(Qt::AlignCenter);
        good->setWordWrap(true);
        m_column->addWidget(good);
    }
    m_column->addStretch(1);
}
