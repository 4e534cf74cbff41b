#pragma once

#include <QString>

// The OAuth client registrations of this build (CMake options DRENNVALE_GOOGLE_CLIENT_ID and
// DRENNVALE_MICROSOFT_CLIENT_ID). Empty when the packager set none: that store is then shown as
// not configured and sends nothing.
namespace CloudClientIds {
QString google();
QString microsoft();
} // namespace CloudClientIds
