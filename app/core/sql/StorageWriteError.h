#pragma once

#include <stdexcept>

// The vault's file could not be written although nothing was wrong with what was to be written
// or with the password: the disk is full, the file or its folder is read-only, or the folder is
// gone. Raised where the program itself finds so; SQLite's own such failures are SqlErrors that
// StorageFailure::isWriteFailure recognises.
class StorageWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
