#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class SqlConnection;

// What the conversion's proof compares: the schema's objects and the items, in whichever file.
struct FormatConversionCounts {
    qint64 objects = 0;
    qint64 items = 0;
    bool operator==(const FormatConversionCounts &) const = default;
};

// Brings a database file written in an earlier SQLCipher format (kEarlierSqlCipherFormats) to
// the current one, once, on its first open: the file is exported under the same key into a new
// file in the current format, the user version carried over, the new file proven to open with the
// same number of items, and only then renamed over the old one (atomically). Until that rename
// the old file is untouched apart from folding its write-ahead log in, so a stop at any point
// leaves a file that opens with all its items: the old one, converted again at the next open, or
// the new one.
class DatabaseFormatConversion {
public:
    enum class Step { LeftoversCleared, Exported, Proven, SwappedIn };
    // Called after each step, on the SQL worker; tests stop the process there.
    using StepHook = std::function<void(Step)>;

    explicit DatabaseFormatConversion(StepHook afterStep = {}) : m_afterStep(std::move(afterStep)) {}

    // False when the file does not open with the key in any earlier format either (nothing is
    // changed then); true once it has been converted. Throws when the conversion fails, leaving
    // the old file in place. Runs on the SQL worker.
    QCoro::Task<bool> convertIfEarlier(QString path, QString key) const;
    // Where the new file is written before it replaces the old one.
    static QString targetPath(const QString &path);

private:
    bool convert(const QString &path, const QString &key) const;
    static void exportInCurrentFormat(std::unique_ptr<SqlConnection> old, const QString &target, const QString &key);
    void proveAndSwapIn(const QString &path, const QString &target, const QString &key,
                        const FormatConversionCounts &before) const;
    void reached(Step step) const;

    StepHook m_afterStep;
};
