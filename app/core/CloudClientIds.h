#pragma once

#include <QString>

// The OAuth client registrations of this build (CMake options DRENNVALE_GOOGLE_CLIENT_ID,
// DRENNVALE_GOOGLE_CLIENT_SECRET and DRENNVALE_MICROSOFT_CLIENT_ID). An empty client id leaves
// that store not configured: it is shown so and sends nothing. The Google secret is sent with
// the id when set (a "Desktop app" client has one; it is not confidential in an installed program).
namespace CloudClientIds {
QString google();
QString googleSecret();
QString microsoft();
} // namespace CloudClientIds
