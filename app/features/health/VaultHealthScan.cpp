#include "features/health/VaultHealthScan.h"

#include "services/items/BreachCheckService.h"

#include <QPointer>

VaultHealthScan::VaultHealthScan(QList<VaultHealthEntry> entries, QUrl rangeServiceUrl, QObject *parent)
    : QObject(parent), m_entries(std::move(entries)), m_url(std::move(rangeServiceUrl))
{
    for (const VaultHealthEntry &entry : std::as_const(m_entries))
        m_toLookUp += entry.password.isEmpty() ? 0 : 1;
}

VaultHealthScan::~VaultHealthScan() = default;

void VaultHealthScan::start()
{
    if (m_scanning)
        return;
    m_scanning = true;
    m_breachCounts.clear();
    m_checked = 0;
    m_failed = 0;
    emit changed();
    run(++m_generation);
}

void VaultHealthScan::cancel()
{
    ++m_generation;
    if (!m_scanning)
        return;
    m_scanning = false;
    emit changed();
}

QCoro::Task<void> VaultHealthScan::run(int generation)
{
    QPointer<VaultHealthScan> self(this);
    // The entries are copied into the scan: the object may go while a lookup is out.
    const QList<VaultHealthEntry> entries = m_entries;
    BreachCheckService service(m_url);
    for (const VaultHealthEntry &entry : entries) {
        if (!self || self->m_generation != generation)
            co_return;
        if (entry.password.isEmpty())
            continue;
        int count = 0;
        bool answered = true;
        try {
            count = co_await service.checkPasswordBreachCount(entry.password);
        } catch (const std::exception &) {
            answered = false;
        }
        if (!self || self->m_generation != generation)
            co_return;
        if (!answered) {
            ++self->m_failed;
            emit self->changed();
            continue;
        }
        ++self->m_checked;
        if (count >= 1)
            self->m_breachCounts.insert(entry.item.id, count);
        // Every answer moves the progress and the score, breached or not.
        emit self->changed();
    }
    if (!self || self->m_generation != generation)
        co_return;
    self->m_scanning = false;
    self->m_hasScanned = true;
    emit self->changed();
}
