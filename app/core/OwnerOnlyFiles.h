#pragma once

#include <QString>

// The program's own folders and files hold a vault's data and settings: only their owner may
// read them (new folders 0700, new files 0600), whatever the process's umask says. Existing ones
// lose every right of group and others; the owner's own rights are left as they are.
namespace OwnerOnlyFiles {

// Creates the folder with its missing parents, each one owner-only, and narrows the folder
// itself when it already existed. False when it could not be made so.
bool makeFolder(const QString &path);
// Narrows an existing file, or creates it empty and owner-only. False on failure.
bool makeFile(const QString &path);
// Narrows the file when it exists; true when there is none.
bool restrictFile(const QString &path);

} // namespace OwnerOnlyFiles
