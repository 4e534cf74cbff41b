#pragma once

#include "features/health/VaultHealthAnalysis.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QUrl>

// The breach scan of the health report: one range lookup at a time over the entries, with a
// new breach-check service (and so a fresh per-prefix cache) for each scan. Lookups that fail
// are counted, never taken for "not breached". Stops at the next entry once cancelled or
// destroyed.
class VaultHealthScan : public QObject {
    Q_OBJECT
public:
    explicit VaultHealthScan(QList<VaultHealthEntry> entries, QUrl rangeServiceUrl, QObject *parent = nullptr);
    ~VaultHealthScan() override;

    // Does nothing while a scan runs; each scan starts from empty counts.
    void start();
    // The running scan stops before its next lookup; what it found so far stays.
    void cancel();

    bool isScanning() const { return m_scanning; }
    // A scan has run to its end at least once.
    bool hasScanned() const { return m_hasScanned; }
    // Item id to breach count, counts of 1 or more only.
    const QHash<QString, int> &breachCounts() const { return m_breachCounts; }
    // Of the last scan: lookups answered and lookups that failed.
    int checkedCount() const { return m_checked; }
    int failedCount() const { return m_failed; }
    // The scan's progress: lookups made of the last scan out of the entries it looks up.
    int lookedUpCount() const { return m_checked + m_failed; }
    int toLookUpCount() const { return m_toLookUp; }

signals:
    void changed();

private:
    QCoro::Task<void> run(int generation);

    QList<VaultHealthEntry> m_entries;
    QUrl m_url;
    QHash<QString, int> m_breachCounts;
    bool m_scanning = false;
    bool m_hasScanned = false;
    int m_checked = 0;
    int m_failed = 0;
    int m_toLookUp = 0;
    // Bumped by every start and cancel: a scan that sees another value stops.
    int m_generation = 0;
};
