#include "ui/AppFonts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <QThreadPool>
#include <mutex>

namespace {
QString g_monospaceFamily = QStringLiteral("Courier Prime");
QString g_iconFamily = QStringLiteral("Material Icons");
const QString kIconFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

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

void registerIconFont()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    g_iconFamily = addFont({kIconFontFile}, g_iconFamily);
}

// The icon font at each pixel size asked for, dropped with the application object (font
// engines must not outlive it).
QHash<int, QRawFont> *g_rawIconFonts = nullptr;

void dropRawIconFonts()
{
    delete g_rawIconFonts;
    g_rawIconFonts = nullptr;
}

std::once_flag g_registration;

void registerMonospaceFonts()
{
    std::call_once(g_registration, [] {
        const QString courier = QStringLiteral("/usr/share/fonts/opentype/courier-prime/");
        g_monospaceFamily =
            addFont({courier + QStringLiteral("Courier Prime.otf"), courier + QStringLiteral("Courier Prime Bold.otf")},
                    g_monospaceFamily);
        // Each registration drops Qt's list of the installed fonts; it is read again here, on
        // this thread, rather than by the first screen that lays out text.
        (void)QFontDatabase::families();
    });
}
} // namespace

void AppFonts::registerApplicationFonts()
{
    registerMonospaceFonts();
}

void AppFonts::registerApplicationFontsInBackground()
{
    // The font database is safe to use from any thread. Whoever needs a font before the
    // registration ends waits for it in registerMonospaceFonts(), and so does the end of the run.
    QThreadPool::globalInstance()->start(&registerMonospaceFonts);
    if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &registerMonospaceFonts);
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
    registerIconFont();
    QFont font(g_iconFamily);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString AppFonts::iconFamily()
{
    registerIconFont();
    return g_iconFamily;
}

QRawFont AppFonts::iconRawFont(int pixelSize)
{
    if (!QCoreApplication::instance())
        return {};
    if (!g_rawIconFonts) {
        g_rawIconFonts = new QHash<int, QRawFont>;
        qAddPostRoutine(&dropRawIconFonts);
    }
    auto found = g_rawIconFonts->constFind(pixelSize);
    if (found != g_rawIconFonts->constEnd())
        return *found;
    QRawFont font;
    if (!g_rawIconFonts->isEmpty()) {
        // Another size of the same face: no second read of the file.
        font = g_rawIconFonts->constBegin().value();
        font.setPixelSize(pixelSize);
    } else {
        QFile file(kIconFontFile);
        if (file.open(QIODevice::ReadOnly))
            font.loadFromData(file.readAll(), pixelSize, QFont::PreferDefaultHinting);
    }
    g_rawIconFonts->insert(pixelSize, font);
    return font;
}
