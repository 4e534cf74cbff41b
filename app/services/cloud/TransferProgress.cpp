/*
 * Keeps the transfer's phase and counts; moved() emits changed() only on a visible difference,
 * waiting() always emits it, and finished() emits it once until a new transfer starts.
 */
#include "services/cloud/TransferProgress.h"

#include <algorithm>

int TransferProgress::percent() const
{
    if (m_total <= 0)
        return 0;
    // 150 of 400 bytes gives 37; a done above the total is capped at 100.
    return int(std::clamp<qint64>(m_done * 100 / m_total, 0, 100));
}

void TransferProgress::moved(Phase direction, qint64 done, qint64 total)
{
    const int before = percent();
    const Phase phaseBefore = m_phase;
    const qint64 totalBefore = m_total;
    m_phase = direction;
    m_done = std::max<qint64>(0, done);
    m_total = std::max<qint64>(0, total);
    m_waitSeconds = 0;
    if (phaseBefore != m_phase || totalBefore != m_total || before != percent())
        emit changed();
}

void TransferProgress::waiting(std::chrono::milliseconds wait)
{
    m_phase = Phase::waiting;
    // Rounds up: 1500 ms shows 2 seconds, and 0 ms still shows 1.
    m_waitSeconds = std::max<qint64>(1, (wait.count() + 999) / 1000);
    emit changed();
}

void TransferProgress::finished()
{
    if (m_phase == Phase::idle)
        return;
    m_phase = Phase::idle;
    m_done = 0;
    m_total = 0;
    m_waitSeconds = 0;
    emit changed();
}
