#pragma once

#include <QString>

struct sqlite3;

// The parameters of an SQLCipher file that the file does not record: they are part of its format
// and must be given on every open, right after the key; a file opened with others reads as not a
// database.
struct SqlCipherFormat {
    int pageSize;
    int kdfIterations;

    // The item database's: 16 KiB pages and the fewest rounds that still derive a key. A page
    // holds about eleven 1 KiB items, so reading every item decrypts and checks half as many bytes
    // as 4 KiB pages do (two such items fill one, with a quarter left over), in a quarter as many
    // pages; larger pages read no faster. The passphrase is 32 random bytes, so stretching it adds
    // no strength. 0 rounds is accepted without a word but derives no key at all: every
    // passphrase then opens the file.
    static const SqlCipherFormat kCurrent;
    // Files of the builds before, with 4 KiB pages.
    static const SqlCipherFormat kFourKiBPages;
    // The library's defaults, which files of the earliest builds were written with.
    static const SqlCipherFormat kEarlier;

    bool operator==(const SqlCipherFormat &) const = default;
};

inline constexpr SqlCipherFormat SqlCipherFormat::kCurrent{16384, 1};
inline constexpr SqlCipherFormat SqlCipherFormat::kFourKiBPages{4096, 1};
inline constexpr SqlCipherFormat SqlCipherFormat::kEarlier{1024, 64000};

// The formats a file of an earlier build may be in, the cheapest to try first.
inline constexpr SqlCipherFormat kEarlierSqlCipherFormats[] = {SqlCipherFormat::kFourKiBPages,
                                                               SqlCipherFormat::kEarlier};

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
