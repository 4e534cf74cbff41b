#pragma once

#include <QString>
#include <exception>

// An exception's message as debug lines and error results quote it.
inline QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}
