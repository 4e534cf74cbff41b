#pragma once

#include <QString>
#include <QStringList>

// The logo files the application ships under "assets/logos/": a template's logo is drawn only
// when its file name is one of these.
namespace KnownLogoFiles {
const QStringList &names();
bool contains(const QString &fileName);
// The resource path of a logo file.
QString resourcePath(const QString &fileName);
} // namespace KnownLogoFiles
