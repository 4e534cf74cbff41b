#pragma once

#include "services/vault/DatabaseMissingError.h"

// The vault's database file is there but damaged: this vault's key opened it before, and now
// SQLCipher finds pages it cannot authenticate or a file cut short. Like a missing file, its
// items must come back from a backup; the file is kept as it is, and a new one is made (with
// the damaged file moved beside it, never over it) only on the user's word or for a restore.
class DatabaseDamagedError : public DatabaseMissingError {
public:
    DatabaseDamagedError() : DatabaseMissingError("The vault's database file is damaged") {}
};
