#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

// Refuses to make an empty database over a vault that existed: the file is gone (removed
// meanwhile, or missing at the first open) while the keychain holds this vault's database key.
class DatabaseFileGuard {
public:
    // announceMissing: called once when the file is first found missing.
    explicit DatabaseFileGuard(std::function<void()> announceMissing);

    bool isMissing() const { return m_missing; }
    // Lets the next open make a new, empty file although the file is missing. Does nothing
    // while no file is missing.
    void allowNewDatabase();
    // Raises DatabaseMissingError when the file at path is gone while this vault's database key
    // exists, unless a new file was allowed.
    QCoro::Task<void> refuseMissingFile(QString path);
    // Marks the file missing (announced the first time) and raises DatabaseMissingError.
    [[noreturn]] void reportMissing();
    // A file was opened: it is no longer missing, and the allowance is used up.
    void opened();

private:
    std::function<void()> m_announceMissing;
    bool m_missing = false;
    bool m_newDatabaseAllowed = false;
};
