#pragma once

#include <QString>
#include <exception>

// An exception's message as debug lines and error results quote it.
inline QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// The same for a caught failure of any kind.
inline QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// An error text as a screen shows it: the leading "Exception: " of the sync layer's exceptions
// removed (repeated ones too), nothing inside the text ("SocketException: ..." stays whole).
inline QString withoutExceptionPrefix(const QString &text)
{
    static const QString prefix = QStringLiteral("Exception: ");
    qsizetype start = 0;
    while (text.mid(start).startsWith(prefix))
        start += prefix.size();
    return text.mid(start);
}
