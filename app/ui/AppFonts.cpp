#include "ui/AppFonts.h"

#include "ui/OpenTypeFaceNames.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <QThreadPool>
#include <mutex>
#include <optional>

namespace {
// The embedded Courier Prime faces under a family of their own (see registerMonospaceFonts).
const QString kMonospaceFamily = QStringLiteral("Drennvale Courier Prime");
QString g_monospaceFamily = kMonospaceFamily;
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

bool registerFace(const QString &path, const OpenTypeFaceNames::Face &face)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray renamed = OpenTypeFaceNames::rename(file.readAll(), face);
    return !renamed.isEmpty() && QFontDatabase::addApplicationFontFromData(renamed) >= 0;
}

void registerMonospaceFonts()
{
    std::call_once(g_registration, [] {
        // The packaged Courier Prime files all call themselves "Courier Prime Regular" of the
        // same weight, so font matching picks any of them for any style. Each face is
        // registered under its own style and weight, in a family of its own.
        const QString folder = QStringLiteral("/usr/share/fonts/opentype/courier-prime/");
        const std::pair<QString, OpenTypeFaceNames::Face> faces[] = {
            {QStringLiteral("Courier Prime.otf"), {kMonospaceFamily, QStringLiteral("Regular"), 400, false}},
            {QStringLiteral("Courier Prime Bold.otf"), {kMonospaceFamily, QStringLiteral("Bold"), 700, false}},
            {QStringLiteral("Courier Prime Italic.otf"), {kMonospaceFamily, QStringLiteral("Italic"), 400, true}},
            {QStringLiteral("Courier Prime Bold Italic.otf"),
             {kMonospaceFamily, QStringLiteral("Bold Italic"), 700, true}},
        };
        bool any = false;
        for (const auto &[file, face] : faces)
            any = registerFace(folder + file, face) || any;
        if (!any)
            g_monospaceFamily = QStringLiteral("Courier Prime");
        // Each registration drops Qt's list of the installed fonts; it is read again here, on
        // this thread, rather than by the first screen that lays out text.
        (void)QFontDatabase::families();
    });
}

// The interface font in force, as chosen for the language last applied.
QLocale::Language g_uiLanguage = QLocale::English;
std::optional<QFont> g_baseUiFont;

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
    // Characters outside Courier Prime come from another Latin monospace face rather than
    // from the interface font of the language (a CJK face has full-width bullets).
    font.setFamilies({g_monospaceFamily, QStringLiteral("DejaVu Sans Mono")});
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

QRawFont AppFonts::iconRawFont(int pixelSize)
{
    if (!QCoreApplication::instance())
        return {};
    // A raw font asks fontconfig for its settings without the font database's lock: while the
    // registration is still reading fontconfig's configuration on its thread, this would read
    // the whole configuration a second time (fontconfig lets both readers finish and keeps one).
    registerApplicationFonts();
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

QString AppFonts::emojiFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

QStringList AppFonts::uiFamiliesFor(const QLocale &locale)
{
    // The script's own Noto face first; Latin letters and digits in between come from the
    // default face after it.
    QStringList families;
    switch (locale.language()) {
    case QLocale::Arabic:
        families << QStringLiteral("Noto Naskh Arabic");
        break;
    case QLocale::Urdu:
        families << QStringLiteral("Noto Nastaliq Urdu");
        break;
    case QLocale::Japanese:
        families << QStringLiteral("Noto Sans CJK JP");
        break;
    case QLocale::Chinese:
        families << QStringLiteral("Noto Sans CJK SC");
        break;
    case QLocale::Hindi:
        families << QStringLiteral("Noto Sans Devanagari");
        break;
    case QLocale::Bengali:
        families << QStringLiteral("Noto Sans Bengali");
        break;
    default:
        break;
    }
    // Emoji last: its font also holds digits and a few signs (for keycaps) that must keep
    // coming from the text faces before it.
    families << QStringLiteral("Noto Sans") << QStringLiteral("DejaVu Sans") << emojiFamily();
    return families;
}

bool AppFonts::scriptJoins(QLocale::Language language)
{
    // Letters of these scripts join (Arabic, Urdu) or hang from one head line (Devanagari,
    // Bengali); spacing them apart breaks the words.
    switch (language) {
    case QLocale::Arabic:
    case QLocale::Urdu:
    case QLocale::Hindi:
    case QLocale::Bengali:
        return true;
    default:
        return false;
    }
}

void AppFonts::applyUiLanguage(const QLocale &locale)
{
    g_uiLanguage = locale.language();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (!g_baseUiFont)
        g_baseUiFont = QApplication::font();
    QFont font = *g_baseUiFont;
    font.setFamilies(uiFamiliesFor(locale));
    QApplication::setFont(font);
}

qreal AppFonts::letterSpacing(qreal pixels)
{
    return scriptJoins(g_uiLanguage) ? 0 : pixels;
}
