#pragma once

#include <QString>

struct sqlite3;

// The parameters of an SQLCipher file that the file does not record: they are part of its format
// and must be given on every open, right after the key; a file opened with others reads as not a
// database.
struct SqlCipherFormat {
    int pageSize;
    int kdfIterations;

    // The item database's: 4 KiB pages (a 1 KiB item fits in one page instead of overflowing into
    // two) and the fewest rounds that still derive a key. The passphrase is 32 random bytes, so
    // stretching it adds no strength. 0 rounds is accepted without a word but derives no key at
    // all: every passphrase then opens the file.
    static const SqlCipherFormat kCurrent;
    // The library's defaults, which files of earlier builds were written with.
    static const SqlCipherFormat kEarlier;

    bool operator==(const SqlCipherFormat &) const = default;
};

inline constexpr SqlCipherFormat SqlCipherFormat::kCurrent{4096, 1};
inline constexpr SqlCipherFormat SqlCipherFormat::kEarlier{1024, 64000};

namespace SqlCipherKeying {

// Keys a connection that has read nothing yet with the passphrase and gives it the format; every
// copy of the key statement is wiped. Returns SQLite's result code.
int key(sqlite3 *db, const QString &passphrase, const SqlCipherFormat &format);
// The statements that give the database attached as `schema` (after its ATTACH ... KEY) the
// format, before anything reads or writes it.
QStringList attachedFormat(const QString &schema, const SqlCipherFormat &format);
// "PRAGMA key = '<passphrase>'" with every "'" doubled.
QString keyPragma(const QString &passphrase);

} // namespace SqlCipherKeying
