/*
 * Turns the build's client id and secret definitions into QStrings; each must expand to a string
 * literal.
 */
#include "core/CloudClientIds.h"

QString CloudClientIds::google()
{
    return QStringLiteral(DRENNVALE_GOOGLE_CLIENT_ID);
}

QString CloudClientIds::googleSecret()
{
    return QStringLiteral(DRENNVALE_GOOGLE_CLIENT_SECRET);
}

QString CloudClientIds::microsoft()
{
    return QStringLiteral(DRENNVALE_MICROSOFT_CLIENT_ID);
}
