#pragma once

#include "core/sql/StorageWriteError.h"

// The vault's database file is gone (or empty, or shorter than one page) while the keychain still
// holds this vault's database key: its items are elsewhere (a backup file, a cloud backup), and
// no empty file is made in its place until a restore or the user asks for one
// (DatabaseService::allowNewDatabase).
class DatabaseMissingError : public StorageWriteError {
public:
    DatabaseMissingError() : StorageWriteError("The vault's database file is missing") {}

protected:
    explicit DatabaseMissingError(const char *what) : StorageWriteError(what) {}
};
