#pragma once

#include "features/health/VaultHealthAnalysis.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

class AppLocalizations;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class VaultHealthFindingList;
class VaultHealthScan;

// The health report: score, weak / reused / old counts, the breach scan and one section per
// finding. Built once; the scan's answers change only the parts they touch (score, button,
// progress, the breached section), at most a few times a second while it runs. Closing the
// sheet (destroying it) stops a running scan before its next lookup.
class VaultHealthSheet : public QWidget {
    Q_OBJECT
public:
    using OpenItem = std::function<void(const VaultItem &item)>;

    VaultHealthSheet(QList<VaultHealthEntry> entries, VaultHealthAnalysis::StrengthRater rate, qint64 nowMs,
                     QUrl rangeServiceUrl, int height, QWidget *parent = nullptr);
    ~VaultHealthSheet() override;

    // Opens the sheet over the window of context.
    static VaultHealthSheet *show(QWidget *context, QList<VaultHealthEntry> entries,
                                  VaultHealthAnalysis::StrengthRater rate, qint64 nowMs, QUrl rangeServiceUrl,
                                  OpenItem onOpenItem);

    QSize sizeHint() const override { return QSize(600, m_height); }
    // Said without asking the scrolled body: the sheet's frame asks these while it is placed
    // and shown, and the body's size would lay out every text of the report each time.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }
    const VaultHealthAnalysis &analysis() const { return m_analysis; }
    VaultHealthScan &scan() const { return *m_scan; }
    int securityScore() const;
    QPushButton *scanButton() const { return m_scanButton; }
    // Shown while a scan runs: its progress and the button that stops it.
    QProgressBar *scanProgress() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    VaultHealthFindingList *findingList() const { return m_findings; }
    // The section headings shown, in order, and whether the all-good view is shown.
    QStringList sectionHeadings() const;
    bool showsAllGood() const { return m_allGood; }
    // The line that tells of lookups that failed, empty when none did.
    QString uncheckedNotice() const { return m_uncheckedNotice; }

signals:
    void itemChosen(const VaultItem &item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildBody();
    // The report's parts, top to bottom: shield, titles and score badge; the weak, reused and
    // old counts; the breach box with the scan button, its progress and the unchecked notice;
    // the view shown when nothing was found.
    QWidget *buildHeader(const AppLocalizations &l, QWidget *body);
    QHBoxLayout *buildStatCards(const AppLocalizations &l, QWidget *body) const;
    QFrame *buildBreachBox(const AppLocalizations &l, QWidget *body);
    QWidget *buildScanProgress(const AppLocalizations &l, QWidget *breach);
    QWidget *buildAllGoodView(const AppLocalizations &l, QWidget *body);
    // After a change of the scan: the button and progress at once, the findings and the score
    // at once when the scan starts or ends, else on the next tick of m_findingsTick.
    void scanChanged();
    void refreshScanState();
    void refreshFindings();

    QList<VaultHealthEntry> m_entries;
    VaultHealthAnalysis m_analysis;
    VaultHealthScan *m_scan;
    int m_height;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_shield = nullptr;
    QLabel *m_scoreBadge = nullptr;
    QPushButton *m_scanButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QWidget *m_progressRow = nullptr;
    QVBoxLayout *m_breachColumn = nullptr;
    QLabel *m_notice = nullptr;
    VaultHealthFindingList *m_findings = nullptr;
    QWidget *m_allGoodView = nullptr;
    QTimer *m_findingsTick = nullptr;
    bool m_shownScanning = false;
    bool m_allGood = false;
    QString m_uncheckedNotice;
};
