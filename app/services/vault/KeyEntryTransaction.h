#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// A change of the key entries that is undone when it fails: begin() saves every entry an
// adoption or reset may change, as it is now (none for a missing one); finish() puts them back
// unless commit() was reached. Used as
//
//     KeyEntryTransaction change;
//     try { co_await change.begin(); ...writes...; change.commit(); } catch (...) { log }
//     const bool changed = co_await change.finish(); // false: failed, entries as they were
class KeyEntryTransaction {
public:
    QCoro::Task<void> begin();
    void commit() { m_committed = true; }
    // True when begin() and commit() were both reached. Otherwise false, and the entries saved
    // by a begin() that completed are written back; a failure of that is logged, never raised.
    QCoro::Task<bool> finish();

private:
    QList<std::pair<QString, std::optional<QString>>> m_saved;
    bool m_begun = false;
    bool m_committed = false;
};
