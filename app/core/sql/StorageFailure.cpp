/*
 * Decides whether an exception is a write failure. A StorageWriteError always counts, and an
 * SqlError counts when its primary SQLite code is one of five storage codes. Anything else does
 * not count.
 */
#include "core/sql/StorageFailure.h"

#include "core/sql/SqlError.h"
#include "core/sql/StorageWriteError.h"

#include <sqlite3.h>

namespace StorageFailure {

bool isWriteFailure(const std::exception &error)
{
    if (dynamic_cast<const StorageWriteError *>(&error))
        return true;
    const auto *sql = dynamic_cast<const SqlError *>(&error);
    if (!sql)
        return false;
    // The primary code, without the extended part (SQLITE_READONLY_DBMOVED and the like).
    switch (sql->code() & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

bool isWriteFailure(const std::exception_ptr &error)
{
    // A null pointer, or anything not derived from std::exception, counts as no write failure.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isWriteFailure(e);
    } catch (...) {
        return false;
    }
}

} // namespace StorageFailure
