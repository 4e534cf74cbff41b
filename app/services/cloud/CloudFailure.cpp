#include "services/cloud/CloudFailure.h"

#include "services/cloud/CloudHttp.h"
#include "services/cloud/GoogleDriveClient.h"

#include <QString>

bool CloudFailure::isTransient(const std::exception &error)
{
    if (dynamic_cast<const CloudNetworkError *>(&error))
        return true;
    if (const auto *drive = dynamic_cast<const DriveApiError *>(&error))
        return drive->busy();
    // The stores' status failures read "... failed (503): ..."; network failures that passed
    // through another layer keep their "SocketException: " or "TimeoutException: ".
    const QString text = QString::fromUtf8(error.what());
    for (const char *marker :
         {"(429)", "(500)", "(502)", "(503)", "(504)", "SocketException: ", "TimeoutException: "}) {
        if (text.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}
