#include "ui/AppFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {
QString g_monospaceFamily = QStringLiteral("Courier Prime");
QString g_iconFamily = QStringLiteral("Material Icons");

QString addFont(const QStringList &paths, const QString &fallback)
{
    QString family;
    for (const QString &path : paths) {
        const int id = QFontDatabase::addApplicationFont(path);
        if (id >= 0 && family.isEmpty()) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                family = families.first();
        }
    }
    return family.isEmpty() ? fallback : family;
}
} // namespace

void AppFonts::registerApplicationFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The installed fonts are read first: a family registered over them then serves its name.
    // Registered before, it loses to a copy of the same family found later (the Material Icons
    // package also installs a WOFF2 copy, which would be decompressed at every start).
    (void)QFontDatabase::families();
    const QString courier = QStringLiteral("/usr/share/fonts/opentype/courier-prime/");
    g_monospaceFamily = addFont({courier + QStringLiteral("Courier Prime.otf"), courier + QStringLiteral("Courier Prime Bold.otf")},
                                g_monospaceFamily);
    g_iconFamily = addFont({QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")},
                           g_iconFamily);
}

QFont AppFonts::monospace(int pixelSize, int weight)
{
    registerApplicationFonts();
    QFont font(g_monospaceFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont AppFonts::iconFont(int pixelSize)
{
    registerApplicationFonts();
    QFont font(g_iconFamily);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString AppFonts::iconFamily()
{
    registerApplicationFonts();
    return g_iconFamily;
}
