#pragma once

#include <exception>

// Tells a failure to write the vault's file (disk full, read-only file or folder, folder removed,
// the file no longer there) from every other failure, such as a wrong password or a bad file,
// so that each gets its own message.
namespace StorageFailure {

bool isWriteFailure(const std::exception_ptr &error);
bool isWriteFailure(const std::exception &error);

} // namespace StorageFailure
