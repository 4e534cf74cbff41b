#pragma once

#include <QString>

// A moment as the user's language writes it: the local date in the numeric skeleton "yMd"
// (a four-digit year) and the 24-hour time in the skeleton "Hm", joined by a blank. The
// patterns come from the locale data of ICU; a language it has no data for takes the default
// locale's.
namespace LocalTimeFormat {

QString dateAndTime(qint64 msSinceEpoch, const QString &languageCode);

} // namespace LocalTimeFormat
