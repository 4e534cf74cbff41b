#pragma once

#include "features/health/VaultHealthAnalysis.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class QPushButton;
class QVBoxLayout;
class VaultHealthScan;

// The health report: score, weak / reused / old counts, the breach scan and one section per
// finding. Closing the sheet (destroying it) stops a running scan before its next lookup.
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
    const VaultHealthAnalysis &analysis() const { return m_analysis; }
    VaultHealthScan &scan() const { return *m_scan; }
    int securityScore() const;
    QPushButton *scanButton() const { return m_scanButton; }
    // The section headings shown, in order, and whether the all-good view is shown.
    QStringList sectionHeadings() const { return m_headings; }
    bool showsAllGood() const { return m_allGood; }
    // The line that tells of lookups that failed, empty when none did.
    QString uncheckedNotice() const { return m_uncheckedNotice; }

signals:
    void itemChosen(const VaultItem &item);

private:
    void rebuild();

    QList<VaultHealthEntry> m_entries;
    VaultHealthAnalysis m_analysis;
    VaultHealthScan *m_scan;
    int m_height;
    QVBoxLayout *m_column;
    QPushButton *m_scanButton = nullptr;
    QStringList m_headings;
    bool m_allGood = false;
    QString m_uncheckedNotice;
};
