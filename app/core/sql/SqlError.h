#pragma once

#include <stdexcept>
#include <string>

// A failure reported by SQLite. The message carries SQLite's own text, never the statement
// (statements may carry the database key).
class SqlError : public std::runtime_error {
public:
    SqlError(int code, const std::string &message) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};
