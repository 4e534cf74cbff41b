#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <chrono>
#include <stdexcept>

// A breach check that could not be answered. The text starts with the failure's kind
// ("TimeoutException: ", "SocketException: ", "HttpException: ") and never quotes the password.
class BreachCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How often a password occurs in the public breached-password corpus, by k-anonymity range
// query: only the first five hexadecimal digits of its SHA-1 leave the machine. Replies are
// cached per prefix for the life of the instance.
class BreachCheckService {
public:
    static QUrl defaultBaseUrl();
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{8000};

    explicit BreachCheckService(QUrl baseUrl = defaultBaseUrl(),
                                std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

    // 0 for the empty password (no request) and for a password not in the corpus. Throws
    // BreachCheckError on a time-out, a network failure or a reply other than 200; nothing is
    // cached then.
    QCoro::Task<int> checkPasswordBreachCount(QString password);

    // Parses one range reply: "SUFFIX:COUNT" lines, padding lines (count 0) dropped.
    static QHash<QString, int> parseRangeReply(const QByteArray &body);

private:
    QUrl m_baseUrl;
    std::chrono::milliseconds m_timeLimit;
    QHash<QString, QHash<QString, int>> m_cache;
};
