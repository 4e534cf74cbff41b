#pragma once

#include "core/sql/StorageWriteError.h"

// The vault's database file is gone while the keychain still holds this vault's database key:
// its items are elsewhere (a backup file, a cloud backup), and no empty file is made in its place
// until a restore or the user asks for one (DatabaseService::allowNewDatabase).
class DatabaseMissingError : public StorageWriteError {
public:
    DatabaseMissingError() : StorageWriteError("The vault's database file is missing") {}
};
