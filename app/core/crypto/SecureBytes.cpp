/*
 * Keeps each secret in a QByteArray of its own that is never shared: every copy is made from the
 * raw bytes, and the old contents are wiped with OPENSSL_cleanse before they are replaced or
 * released.
 */
#include "core/crypto/SecureBytes.h"

#include <openssl/crypto.h>

SecureBytes::SecureBytes(qsizetype size) : m_bytes(size, '\0')
{
}

// Copying from the data and size gives this object its own buffer instead of sharing the
// argument's.
SecureBytes::SecureBytes(const QByteArray &bytes) : m_bytes(bytes.constData(), bytes.size())
{
}

SecureBytes::SecureBytes(const char *data, qsizetype size) : m_bytes(data, size)
{
}

SecureBytes::SecureBytes(const SecureBytes &other) : m_bytes(other.m_bytes.constData(), other.m_bytes.size())
{
}

SecureBytes::SecureBytes(SecureBytes &&other) noexcept : m_bytes(std::move(other.m_bytes))
{
}

SecureBytes &SecureBytes::operator=(const SecureBytes &other)
{
    if (this != &other) {
        // The old contents are wiped before the new ones take their place.
        clear();
        m_bytes = QByteArray(other.m_bytes.constData(), other.m_bytes.size());
    }
    return *this;
}

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept
{
    if (this != &other) {
        clear();
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

SecureBytes::~SecureBytes()
{
    clear();
}

void SecureBytes::wipe(QByteArray &bytes)
{
    // Only wipe a buffer we alone hold; a shared one would be detached (copied) first.
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach();
    // OPENSSL_cleanse writes the zeros in a way the compiler may not drop as a dead store.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void SecureBytes::clear()
{
    wipe(m_bytes);
}

bool SecureBytes::equals(const SecureBytes &other) const
{
    // Compares every byte no matter where they differ; only a size mismatch returns early.
    return size() == other.size() && CRYPTO_memcmp(constData(), other.constData(), size_t(size())) == 0;
}
