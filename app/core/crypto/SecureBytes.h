#pragma once

#include <QByteArray>

// Key material that is wiped when released. Copies are deep and wiped too; QByteArray's
// implicit sharing is never used for the buffer, so no unwiped copy lingers.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(qsizetype size);
    explicit SecureBytes(const QByteArray &bytes);
    SecureBytes(const char *data, qsizetype size);
    SecureBytes(const SecureBytes &other);
    SecureBytes(SecureBytes &&other) noexcept;
    SecureBytes &operator=(const SecureBytes &other);
    SecureBytes &operator=(SecureBytes &&other) noexcept;
    ~SecureBytes();

    // Wipes a plain buffer in place (for QByteArray copies of secrets that leave this class).
    static void wipe(QByteArray &bytes);

    void clear();
    bool isEmpty() const { return m_bytes.isEmpty(); }
    qsizetype size() const { return m_bytes.size(); }
    const char *constData() const { return m_bytes.constData(); }
    char *data() { return m_bytes.data(); }
    const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(m_bytes.constData()); }
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(m_bytes.data()); }

    // A deep copy as a plain QByteArray; the caller owns wiping it.
    QByteArray toByteArray() const { return QByteArray(m_bytes.constData(), m_bytes.size()); }

    // Constant-time equality of contents (sizes are not secret).
    bool equals(const SecureBytes &other) const;

private:
    QByteArray m_bytes;
};
