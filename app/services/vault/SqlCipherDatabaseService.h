#pragma once

#include "services/vault/DatabaseService.h"

// The desktop item store: "drennvale.db" in the application data folder, opened through the
// in-process SQLCipher library, converting an unencrypted file of an earlier build first.
class SqlCipherDatabaseService : public DatabaseService {
    Q_OBJECT

public:
    explicit SqlCipherDatabaseService(QString folder, const Clock &clock, int closeDelayMs = kCloseDelayMs,
                                      QObject *parent = nullptr);

    // The single instance of the run, made on first use with the designed defaults.
    static SqlCipherDatabaseService &_instance();
    static QString defaultFolder();

    // Initialises the SQLCipher library once; repeating it changes nothing.
    static void initializeSqlCipher();
    QCoro::Task<std::shared_ptr<VaultDatabase>> initDB() override;
    QCoro::Task<std::shared_ptr<VaultDatabase>> openEncryptedAt(QString path, QString key);
    static bool isPlaintextDatabase(const QString &path);
    // "PRAGMA key = '<key>'" with every "'" doubled.
    static QString _keyPragma(const QString &key);
    // Encrypts an unencrypted file in place (export into a new file, atomic rename), keeping
    // a copy of the file and its "-wal"/"-shm" companions until it has been proven; on failure
    // exactly those files are put back and the error raised.
    QCoro::Task<void> _encryptPlaintextDatabase(QString path, QString key);

protected:
    bool canAdoptWithNewKey(const QString &path) const override;
    // The file steps of the conversion, each reporting success; tests cut them.
    virtual bool copyFile(const QString &from, const QString &to);
    virtual bool renameFile(const QString &from, const QString &to);
    virtual bool removeFile(const QString &path);

private:
    // Clears what an earlier conversion left and copies the file and its companions beside it;
    // the suffixes of the files copied. Throws when that fails (nothing of the copies is left).
    QStringList copyBeforeConversion(const QString &path);
    // Exports the file into an encrypted one, swaps that in and proves it opens.
    QCoro::Task<void> convertInPlace(QString path, QString key);
    static QCoro::Task<void> exportEncryptedCopy(QString path, QString target, QString key);
    // Logs the failure and puts back exactly the files that were there before the conversion.
    void putBackAfterFailedConversion(const QString &path, const QStringList &present, std::exception_ptr failure);
    // Deals with what an interrupted conversion left: the unencrypted copies (titles in clear)
    // beside a converted file are removed; copies without their file are put back.
    void settleEarlierConversion(const QString &path);
};
