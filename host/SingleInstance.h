#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Keeps Drennvale to one process per user. The first process listens on a local socket in the
// user's runtime folder; a later start hands its URL argument (if any) to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // socketPath defaults to "$XDG_RUNTIME_DIR/drennvale.socket".
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance answered and took the URL (which may be empty).
    bool forwardToRunningInstance(const QString &url, int timeoutMs = 2000);
    // Starts listening (owner-only). False when the socket cannot be created.
    bool listen();

    QString socketPath() const { return m_socketPath; }
    static QString defaultSocketPath();
    // The URL argument that is handed over: only a drennvale: URL of sane length.
    static QString urlArgument(const QStringList &arguments);

    static constexpr int kMaxMessageBytes = 8192;

signals:
    // Another start asked to bring the window forward; url is empty when it had none.
    void activationRequested(const QString &url);

private:
    void acceptConnection();
    void readMessage(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
