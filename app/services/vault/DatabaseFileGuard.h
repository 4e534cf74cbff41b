#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>

// Refuses to make an empty database over a vault that existed: the file is gone, empty or
// shorter than one page (removed or cut meanwhile, or so at the first open) while the keychain
// holds this vault's database key; or it is damaged (pages that fail their check, a file cut
// short). Nothing writes over such a file: a new one is made only when allowed, and what was at
// the path is first moved beside it.
class DatabaseFileGuard {
public:
    // SQLCipher's page: every file it wrote holds at least its first page whole.
    static constexpr qint64 kPageSize = 1024;

    // announceMissing, announceDamaged: called once when the file is first found so.
    DatabaseFileGuard(std::function<void()> announceMissing, std::function<void()> announceDamaged);

    // Missing or damaged: the vault's items are not in a file that can be read.
    bool isMissing() const { return m_state != State::readable; }
    bool isDamaged() const { return m_state == State::damaged; }
    // Lets the next open make a new, empty file although the file is missing or damaged. Does
    // nothing while the file is readable.
    void allowNewDatabase();
    bool isNewDatabaseAllowed() const { return m_newDatabaseAllowed; }
    // Raises DatabaseDamagedError while the file is known damaged, and DatabaseMissingError when
    // the file at path is gone, empty or shorter than a page while this vault's database key
    // exists; unless a new file was allowed.
    QCoro::Task<void> refuseMissingFile(QString path);
    // Marks the file missing (announced the first time) and raises DatabaseMissingError.
    [[noreturn]] void reportMissing();
    // Marks the file damaged (announced the first time) and raises DatabaseDamagedError.
    [[noreturn]] void reportDamaged();
    // Whether a failure of an open or a statement says that the file's bytes are wrong: SQLite
    // finds the file malformed, or SQLCipher cannot authenticate its first page with a key that
    // belongs to it.
    static bool isDamage(const std::exception_ptr &failure);
    // For the new file that was allowed: moves what is at path (a damaged or short file) and its
    // companions to "<name>.damaged-<ms>", never over another file. The main file's new path,
    // or empty when nothing was there. Throws when the file stays in the way.
    QString moveAsideForNewDatabase(const QString &path, qint64 nowMs);
    // A file was opened: it is no longer missing, and the allowance is used up.
    void opened();

private:
    enum class State { readable, missing, damaged };
    std::function<void()> m_announceMissing;
    std::function<void()> m_announceDamaged;
    State m_state = State::readable;
    bool m_newDatabaseAllowed = false;
};
