#include "features/health/VaultHealthSheet.h"

#include "features/health/VaultHealthFindingList.h"
#include "features/health/VaultHealthScan.h"
#include "features/health/VaultHealthStatCard.h"
#include "l10n/AppLocalizations.h"
#include "ui/AppTheme.h"
#include "ui/BusyIndicator.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/OverlayHost.h"
#include "ui/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QColor kRed(0xFFEF4444u), kAmber(0xFFF59E0Bu), kBlue(0xFF3B82F6u), kGreen(0xFF10B981u), kBrand(0xFF4D95F3u);

const char *tintOf(const QColor &color)
{
    if (color == kRed)
        return "red";
    if (color == kAmber)
        return "amber";
    if (color == kBlue)
        return "blue";
    return "green";
}

// Names the colour of a label for the application's style sheet, which holds the report's
// tinted rules, and has the style read them again when the colour changed after styling.
void setTint(QLabel *label, const char *name, const QColor &color)
{
    const QString tint = QString::fromLatin1(tintOf(color));
    if (label->objectName() == QLatin1String(name) && label->property("tint").toString() == tint)
        return;
    label->setObjectName(QLatin1String(name));
    label->setProperty("tint", tint);
    if (label->testAttribute(Qt::WA_WState_Polished)) {
        label->style()->unpolish(label);
        label->style()->polish(label);
        label->update();
    }
}

QLabel *styled(QLabel *label, int pixelSize, bool bold, const QColor &color)
{
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    if (color.isValid())
        setTint(label, "HealthTinted", color);
    return label;
}

QLabel *text(const QString &value, int pixelSize, bool bold, const QColor &color, QWidget *parent)
{
    return styled(new QLabel(value, parent), pixelSize, bold, color);
}

// A text that wraps at word boundaries within its width.
QLabel *wrappedText(const QString &value, int pixelSize, bool bold, const QColor &color, QWidget *parent)
{
    return styled(new WrappingLabel(value, parent), pixelSize, bold, color);
}

QLabel *icon(const QString &name, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(MaterialIcon::pixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

VaultHealthSheet::VaultHealthSheet(QList<VaultHealthEntry> entries, VaultHealthAnalysis::StrengthRater rate,
                                   qint64 nowMs, QUrl rangeServiceUrl, int height, QWidget *parent)
    : QWidget(parent), m_entries(std::move(entries)), m_analysis(VaultHealthAnalysis::analyze(m_entries, nowMs, rate)),
      m_scan(new VaultHealthScan(m_entries, std::move(rangeServiceUrl), this)), m_height(qMax(360, height))
{
    // The report fills its part of the sheet in the sheet's own colour, below the sheet's rounded
    // top: what lies beneath it (the sheet's background, the scrim, the vault list) is not
    // painted only to be covered.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("HealthBody"));
    scroll->viewport()->setAutoFillBackground(false);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 2, 0, 32);
    m_column->setSpacing(0);
    scroll->setWidget(body);
    // The scroll area fills the sheet, placed by hand: a layout here would make every size the
    // frame asks of the sheet lay out the whole scrolled body.
    scroll->setGeometry(rect());
    m_findingsTick = new QTimer(this);
    m_findingsTick->setSingleShot(true);
    m_findingsTick->setInterval(250);
    connect(m_findingsTick, &QTimer::timeout, this, &VaultHealthSheet::refreshFindings);
    connect(m_scan, &VaultHealthScan::changed, this, &VaultHealthSheet::scanChanged);
    buildBody();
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
    VaultHealthSheet *sheet = nullptr;
    // Made in the sheet's frame, so that its many widgets are styled once, where they stay.
    QWidget *modal = overlay->buildBottomSheet(
        [&](QWidget *frame) {
            sheet = new VaultHealthSheet(std::move(entries), std::move(rate), nowMs, std::move(rangeServiceUrl), height,
                                         frame);
            return sheet;
        },
        {});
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

void VaultHealthSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
}

void VaultHealthSheet::paintEvent(QPaintEvent *event)
{
    QPainter(this).fillRect(event->rect(), AppTheme::current().sheet);
}

QSize VaultHealthSheet::minimumSizeHint() const
{
    // The scroll area's own smallest size: its bars, not its body.
    return m_scroll ? m_scroll->minimumSizeHint() : QWidget::minimumSizeHint();
}

int VaultHealthSheet::securityScore() const
{
    return VaultHealthAnalysis::securityScore(int(m_entries.size()), int(m_analysis.weakCount()),
                                              int(m_analysis.reusedCount()), int(m_analysis.oldCount()),
                                              int(m_scan->breachCounts().size()));
}

QStringList VaultHealthSheet::sectionHeadings() const
{
    return m_findings ? m_findings->headings() : QStringList();
}

void VaultHealthSheet::buildBody()
{
    const AppLocalizations *l = AppLocalizations::of(this);
    if (!l)
        return;
    QWidget *body = m_column->parentWidget();
    m_column->addWidget(buildHeader(*l, body));
    m_column->addLayout(buildStatCards(*l, body));
    m_column->addSpacing(16);
    m_column->addWidget(buildBreachBox(*l, body));

    // Sections, then the all-good view.
    m_findings = new VaultHealthFindingList(m_entries, body);
    connect(m_findings, &VaultHealthFindingList::entryChosen, this,
            [this](qsizetype index) { emit itemChosen(m_entries.at(index).item); });
    m_column->addWidget(m_findings);
    // The all-good view is made when it is first shown, below the findings.
    m_column->addStretch(1);

    refreshScanState();
    refreshFindings();
}

QWidget *VaultHealthSheet::buildHeader(const AppLocalizations &l, QWidget *body)
{
    auto *header = new QWidget(body);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 16);
    m_shield = new QLabel(header);
    m_shield->setFixedSize(44, 44);
    m_shield->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(m_shield);
    auto *titles = new QVBoxLayout;
    titles->addWidget(text(l.vaultHealthTitle(), 18, true, QColor(), header));
    auto *subtitle = wrappedText(l.vaultHealthSubtitle(int(m_entries.size())), 13, false, QColor(), header);
    subtitle->setProperty("role", QStringLiteral("secondary"));
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    m_scoreBadge = text(QString(), 16, true, QColor(), header);
    QFont badgeFont = m_scoreBadge->font();
    badgeFont.setWeight(QFont::ExtraBold);
    m_scoreBadge->setFont(badgeFont);
    headerRow->addWidget(m_scoreBadge);
    return header;
}

QHBoxLayout *VaultHealthSheet::buildStatCards(const AppLocalizations &l, QWidget *body) const
{
    auto *stats = new QHBoxLayout;
    stats->setSpacing(10);
    struct Stat {
        QColor color;
        QString icon;
        qsizetype count;
        QString label;
    };
    const Stat cards[] = {
        {kRed, QStringLiteral("warning"), m_analysis.weakCount(), l.vaultHealthWeak()},
        {kAmber, QStringLiteral("copy_all"), m_analysis.reusedCount(), l.vaultHealthReused()},
        {kBlue, QStringLiteral("history"), m_analysis.oldCount(), l.vaultHealthOld()},
    };
    for (const Stat &stat : cards)
        stats->addWidget(new VaultHealthStatCard(stat.color, stat.icon, QString::number(stat.count), stat.label, body),
                         1);
    return stats;
}

QFrame *VaultHealthSheet::buildBreachBox(const AppLocalizations &l, QWidget *body)
{
    auto *breach = new QFrame(body);
    breach->setObjectName(QStringLiteral("BreachBox"));
    auto *breachColumn = new QVBoxLayout(breach);
    breachColumn->setContentsMargins(16, 14, 16, 14);
    auto *breachTitle = new QHBoxLayout;
    breachTitle->addWidget(icon(QStringLiteral("radar"), 22, kBrand, breach));
    auto *breachHeading = wrappedText(l.vaultHealthBreachCheckTitle(), 14, true, QColor(), breach);
    breachTitle->addWidget(breachHeading, 1);
    breachColumn->addLayout(breachTitle);
    auto *desc = wrappedText(l.vaultHealthBreachCheckDesc(), 13, false, QColor(), breach);
    desc->setProperty("role", QStringLiteral("secondary"));
    breachColumn->addWidget(desc);
    m_scanButton = new KitButton(KitButton::Kind::filled, breach);
    m_scanButton->setMinimumHeight(44);
    connect(m_scanButton, &QPushButton::clicked, m_scan, &VaultHealthScan::start);
    breachColumn->addWidget(m_scanButton);
    breachColumn->addWidget(buildScanProgress(l, breach));
    // Lookups that failed are said, never taken for safe, in a line made when first needed.
    m_breachColumn = breachColumn;
    return breach;
}

QWidget *VaultHealthSheet::buildScanProgress(const AppLocalizations &l, QWidget *breach)
{
    // While a scan runs: how far it has come, and a way to stop it without closing the report.
    m_progressRow = new QWidget(breach);
    m_progressRow->setObjectName(QStringLiteral("ScanProgressRow"));
    auto *progressLine = new QHBoxLayout(m_progressRow);
    progressLine->setContentsMargins(0, 6, 0, 0);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setObjectName(QStringLiteral("ScanProgress"));
    progressLine->addWidget(m_progress, 1);
    auto *cancel = new KitButton(KitButton::Kind::text, m_progressRow);
    m_cancelButton = cancel;
    m_cancelButton->setText(l.cancel());
    connect(m_cancelButton, &QPushButton::clicked, m_scan, &VaultHealthScan::cancel);
    progressLine->addWidget(m_cancelButton);
    return m_progressRow;
}

QWidget *VaultHealthSheet::buildAllGoodView(const AppLocalizations &l, QWidget *body)
{
    m_allGoodView = new QWidget(body);
    m_allGoodView->setObjectName(QStringLiteral("AllGood"));
    auto *goodColumn = new QVBoxLayout(m_allGoodView);
    goodColumn->setContentsMargins(0, 28, 0, 0);
    goodColumn->addWidget(icon(QStringLiteral("verified_user"), 56, kGreen, m_allGoodView), 0, Qt::AlignHCenter);
    auto *good = wrappedText(l.vaultHealthAllGood(), 14, false, QColor(), m_allGoodView);
    good->setAlignment(Qt::AlignCenter);
    goodColumn->addWidget(good);
    return m_allGoodView;
}

void VaultHealthSheet::scanChanged()
{
    const bool startedOrEnded = m_scan->isScanning() != m_shownScanning;
    refreshScanState();
    if (startedOrEnded || !m_scan->isScanning()) {
        m_findingsTick->stop();
        refreshFindings();
    } else if (!m_findingsTick->isActive()) {
        m_findingsTick->start();
    }
}

void VaultHealthSheet::refreshScanState()
{
    const AppLocalizations *l = AppLocalizations::of(this);
    if (!l || !m_scanButton)
        return;
    auto *scanButton = static_cast<KitButton *>(m_scanButton);
    const bool scanning = m_scan->isScanning();
    m_shownScanning = scanning;
    if (scanning) {
        // The button that started the scan is disabled while it runs: the keyboard goes first to
        // the one that stops it, inside the report, rather than to whatever lies behind the sheet.
        m_progressRow->setVisible(true);
        if (m_scanButton->hasFocus())
            m_cancelButton->setFocus(Qt::OtherFocusReason);
        scanButton->setIconName(QString());
        scanButton->setBusy(true);
        m_scanButton->setEnabled(false);
        m_scanButton->setText(l->vaultHealthScanning());
        m_progress->setRange(0, qMax(1, m_scan->toLookUpCount()));
        m_progress->setValue(m_scan->lookedUpCount());
    } else {
        scanButton->setBusy(false);
        scanButton->setIconName(QStringLiteral("security"));
        m_scanButton->setEnabled(true);
        m_scanButton->setText(m_scan->hasScanned() ? l->vaultHealthRescan(int(m_scan->breachCounts().size()))
                                                   : l->vaultHealthStartScan());
        // The cancel button hides with the scan: the keyboard goes back to the scan button.
        if (m_cancelButton->hasFocus())
            m_scanButton->setFocus(Qt::OtherFocusReason);
    }
    m_progressRow->setVisible(scanning);
    m_uncheckedNotice.clear();
    if (m_scan->failedCount() > 0 && !scanning)
        m_uncheckedNotice = l->vaultHealthUncheckedCount(m_scan->failedCount());
    if (!m_notice && !m_uncheckedNotice.isEmpty()) {
        m_notice = wrappedText(QString(), 13, true, kAmber, m_breachColumn->parentWidget());
        m_breachColumn->addWidget(m_notice);
    }
    if (m_notice) {
        m_notice->setText(m_uncheckedNotice);
        m_notice->setVisible(!m_uncheckedNotice.isEmpty());
    }
}

void VaultHealthSheet::refreshFindings()
{
    const AppLocalizations *l = AppLocalizations::of(this);
    if (!l || !m_findings)
        return;
    const int score = securityScore();
    const QColor scoreColor(VaultHealthAnalysis::scoreColor(score));
    m_shield->setPixmap(MaterialIcon::pixmap(QStringLiteral("shield"), 24, scoreColor, devicePixelRatioF()));
    setTint(m_shield, "HealthShield", scoreColor);
    m_scoreBadge->setText(QString::number(score) + QStringLiteral(" / 100"));
    setTint(m_scoreBadge, "HealthScore", scoreColor);

    using Section = VaultHealthFindingList::Section;
    Section breached{l->vaultHealthBreachedSection(), kRed, {}, {}, {}};
    const QHash<QString, int> &counts = m_scan->breachCounts();
    if (!counts.isEmpty()) {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const auto it = counts.constFind(m_entries.at(i).item.id);
            if (it == counts.constEnd())
                continue;
            breached.entries << i;
            breached.badges << l->vaultHealthBreachedBadge(*it);
        }
    }
    QList<Section> sections;
    sections << breached;
    sections << Section{l->vaultHealthWeakSection(), kRed, m_analysis.weakIndices(), l->vaultHealthWeak(), {}};
    sections << Section{
        l->vaultHealthReusedSection(), kAmber, m_analysis.reusedIndices(), l->vaultHealthReusedBadge(), {}};
    sections << Section{l->vaultHealthOldSection(), kBlue, m_analysis.oldIndices(), l->vaultHealthOldBadge(), {}};
    m_findings->setSections(std::move(sections));
    m_findings->setVisible(m_findings->rowCount() > 0);
    // All good only when nothing was found and no lookup is left unanswered.
    m_allGood = m_findings->rowCount() == 0 && m_scan->failedCount() == 0;
    if (m_allGood && !m_allGoodView)
        m_column->insertWidget(m_column->indexOf(m_findings) + 1, buildAllGoodView(*l, m_column->parentWidget()));
    if (m_allGoodView)
        m_allGoodView->setVisible(m_allGood);
}
