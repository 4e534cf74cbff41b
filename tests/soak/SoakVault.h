#pragma once

#include <QString>
#include <QStringList>

// The items a soak starts with: a backup file of several kinds of items that the program
// imports through its window, and, after the run and a restart, the program's own store read
// back with its own key hierarchy to find every one of them still there.
class SoakVault {
public:
    static constexpr const char *kMasterPassword = "Soak-Quartz-Harbour-71!";
    static constexpr const char *kFilePassword = "Soak-Backup-Lantern-42!";

    // The ids and titles of the items in the file.
    static QStringList ids();
    static QStringList titles();
    // Writes the backup file; false when it could not.
    static bool writeBackupFile(const QString &path);
    // The ids of ids() that the program's store, opened with the master password, lacks or
    // holds as deleted, each with which of the two and when it was deleted; an error text when
    // the store could not be opened.
    static QStringList missingItems(QString *error);
};
