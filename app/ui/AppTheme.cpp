/*
 * Keeps two fixed colour sets and turns the active one into a palette and an application style
 * sheet. apply() stores the mode in a file-wide flag that current() reads, and gives the
 * application the Fusion style on its first run. It installs the palette and sheet only where they
 * differ from those in place, then signals through the one shared notifier if the mode flipped.
 * Small helpers turn colours into CSS text, choose readable ink by contrast and build the shadow
 * settings.
 */
#include "ui/AppTheme.h"

#include "ui/AppFonts.h"

#include <QApplication>
#include <QStyleFactory>
#include <cmath>
#include <utility>

namespace {
// Read by current() and written only by apply(); until the first apply() the light colours are in
// force.
bool g_dark = false;

QColor white(qreal opacity)
{
    return AppTheme::withAlpha(Qt::white, opacity);
}
} // namespace

// The alpha is replaced, not multiplied: a colour that is already half transparent comes back at
// exactly the given opacity.
QColor AppTheme::withAlpha(const QColor &color, qreal opacity)
{
    QColor result = color;
    result.setAlphaF(float(opacity));
    return result;
}

// Both colours are reduced to a weighted luminance of their linearised channels, and the lighter
// plus 0.05 is divided by the darker plus 0.05, so the order of the arguments does not matter.
// White against black gives 1.05 / 0.05 = 21; any colour against itself gives 1.
qreal AppTheme::contrastRatio(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &color) {
        // Channels at or below 0.03928 are scaled linearly and the rest go through the 2.4 power
        // curve: 0 stays 0, 1 stays 1, and 0.5 becomes about 0.214.
        auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const qreal first = luminance(a);
    const qreal second = luminance(b);
    return (qMax(first, second) + 0.05) / (qMin(first, second) + 0.05);
}

// White or the fixed dark ink, whichever stands out more against the fill; on a tie white wins.
QColor AppTheme::readableInk(const QColor &fill)
{
    const QColor light(Qt::white);
    const QColor dark(0xFF0F172Au);
    return contrastRatio(fill, light) >= contrastRatio(fill, dark) ? light : dark;
}

// Channels are written as integers from 0 to 255 and alpha as a fraction with three decimals, so
// white at 35% gives rgba(255,255,255,0.350).
QString AppTheme::css(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// Built on the first call and kept for the whole run, so the returned reference stays valid; the
// light set fills the same fields.
const AppTheme::Colors &AppTheme::darkTheme()
{
    static const Colors colors = [] {
        Colors c;
        c.dark = true;
        c.pageBackground = QColor(0xFF0E0E13u);
        c.canvas = QColor(0xFF1D1D2Cu);
        c.card = QColor(0xFF161622u);
        c.hint = QColor(0xFF64748Bu);
        c.surface = QColor(0xFF161622u);
        c.onSurface = QColor(0xFFF8FAFCu);
        c.onError = Qt::black;
        c.errorContainer = QColor(0xFF7F1D1Du);
        c.surfaceHighest = QColor(0xFF262638u);
        c.onSurfaceVariant = QColor(0xFF94A3B8u);
        c.outline = QColor(0xFF94A3B8u);
        c.outlineVariant = QColor(0xFF334155u);
        c.inverseSurface = QColor(0xFFF8FAFCu);
        c.background = QColor(0xFF121212u);
        c.onBackground = Qt::white;
        // The dark set's borders and field fills are translucent white, so they lighten whatever
        // lies under them rather than hiding it.
        c.cardBorder = white(0.08);
        c.fieldFill = white(0.05);
        c.fieldBorder = white(0.10);
        c.fieldBorderEnabled = white(0.08);
        c.sheet = QColor(0xFF161622u);
        c.dialog = QColor(0xFF161622u);
        c.dialogBorder = white(0.08);
        c.divider = white(0.12);
        c.navBar = QColor(0xFF161622u);
        c.navSelected = primary;
        c.navOther = QColor(0xFF94A3B8u);
        c.textMain = QColor(0xFFF8FAFCu);
        c.textSecondary = QColor(0xFF94A3B8u);
        return c;
    }();
    return colors;
}

const AppTheme::Colors &AppTheme::lightTheme()
{
    static const Colors colors = [] {
        Colors c;
        c.dark = false;
        c.pageBackground = QColor(0xFFF4F7FCu);
        c.canvas = QColor(0xFFEBF1FAu);
        c.card = Qt::white;
        c.hint = QColor(0xFF94A3B8u);
        c.surface = Qt::white;
        c.onSurface = QColor(0xFF1E293Bu);
        c.onError = Qt::white;
        c.errorContainer = QColor(0xFFFEE2E2u);
        c.surfaceHighest = QColor(0xFFE2E8F0u);
        c.onSurfaceVariant = QColor(0xFF64748Bu);
        c.outline = QColor(0xFF94A3B8u);
        c.outlineVariant = QColor(0xFFCBD5E1u);
        c.inverseSurface = QColor(0xFF1E293Bu);
        c.background = Qt::white;
        c.onBackground = Qt::black;
        c.cardBorder = QColor(0xFFE8EEF5u);
        c.fieldFill = Qt::white;
        c.fieldBorder = QColor(0xFFE2E8F0u);
        c.fieldBorderEnabled = QColor(0xFFE2E8F0u);
        c.sheet = Qt::white;
        c.dialog = Qt::white;
        c.dialogBorder = Qt::transparent;
        c.divider = QColor(0xFFE2E8F0u);
        c.navBar = Qt::white;
        c.navSelected = primary;
        c.navOther = QColor(0xFF64748Bu);
        c.textMain = QColor(0xFF1E293Bu);
        c.textSecondary = QColor(0xFF64748Bu);
        return c;
    }();
    return colors;
}

const AppTheme::Colors &AppTheme::current()
{
    return g_dark ? darkTheme() : lightTheme();
}

// Made once, at the first call, with the application object of that moment as parent. Every
// themeChanged comes from this single object, so widgets connect to it rather than to a theme
// instance.
AppTheme *AppTheme::notifier()
{
    static AppTheme *instance = new AppTheme(qApp);
    return instance;
}

// Inputs use the card colour as their base in the dark theme and plain white in the light one.
// Tooltips sit on the inverse surface, so their text takes the other theme's main ink. Disabled
// text of every kind falls back to the hint colour.
QPalette AppTheme::palette(const Colors &c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.pageBackground);
    p.setColor(QPalette::WindowText, c.textMain);
    p.setColor(QPalette::Base, c.dark ? c.card : QColor(Qt::white));
    p.setColor(QPalette::AlternateBase, c.canvas);
    p.setColor(QPalette::Text, c.textMain);
    p.setColor(QPalette::PlaceholderText, c.hint);
    p.setColor(QPalette::Button, c.card);
    p.setColor(QPalette::ButtonText, c.textMain);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.dark ? QColor(0xFF1E293Bu) : QColor(0xFFF8FAFCu));
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Disabled, QPalette::Text, c.hint);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.hint);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.hint);
    return p;
}

QColor AppTheme::scrollHandle(const Colors &c, bool active)
{
    // The theme's muted text colour, softened so that the handle never competes with the content.
    return withAlpha(c.textSecondary, active ? 0.75 : 0.45);
}

namespace {

// The health report's tinted parts (the same in both themes), named by object name and the
// "tint" property: rules of the application's sheet cost its many widgets far less than a
// style sheet of each widget's own.
QString healthReportRules()
{
    // Turns a packed ARGB number and an opacity into CSS text; the opacity replaces the number's
    // own alpha.
    const auto rgba = [](quint32 argb, qreal opacity = 1.0) {
        return AppTheme::css(AppTheme::withAlpha(QColor(argb), opacity));
    };
    QString rules;
    const std::pair<const char *, quint32> tints[] = {
        {"red", 0xFFEF4444u}, {"amber", 0xFFF59E0Bu}, {"blue", 0xFF3B82F6u}, {"green", 0xFF10B981u}};
    // Four tints with three rules each: the text colour, the shield's faint background, and the
    // score pill's fill and border, each matched by the label's tint property.
    for (const auto &[tint, color] : tints) {
        const QString name = QString::fromLatin1(tint);
        rules += QStringLiteral("QLabel#HealthTinted[tint=\"%1\"] { color: %2; }\n").arg(name, rgba(color));
        rules += QStringLiteral("QLabel#HealthShield[tint=\"%1\"] { background: %2; border-radius: 14px; }\n")
                     .arg(name, rgba(color, 0.16));
        rules += QStringLiteral("QLabel#HealthScore[tint=\"%1\"] { color: %2; background: %3; border: 1px solid %4; "
                                "border-radius: 16px; padding: 6px 12px; }\n")
                     .arg(name, rgba(color), rgba(color, 0.15), rgba(color, 0.45));
    }
    // The breach box and the scan bar take fixed colours rather than one of the tints.
    rules += QStringLiteral("QFrame#BreachBox { border: 1px solid %1; border-radius: 18px; background: "
                            "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3); }\n")
                 .arg(rgba(0xFF4D95F3u, 0.35), rgba(0xFF4D95F3u, 0.14), rgba(0xFF6366F1u, 0.08));
    rules += QStringLiteral("QProgressBar#ScanProgress { border: none; border-radius: 3px; background: %1; }\n"
                            "QProgressBar#ScanProgress::chunk { border-radius: 3px; background: %2; }\n")
                 .arg(rgba(0xFF4D95F3u, 0.18), rgba(0xFF4D95F3u));
    return rules;
}

} // namespace

// The sheet bakes in the interface language through letterSpacing, so a language change reaches
// the primary button's spacing only when apply() builds the sheet again.
QString AppTheme::styleSheet(const Colors &c)
{
    QString sheet = QStringLiteral(R"(
QWidget#Page { background: %1; }
QLabel { color: %2; background: transparent; }
QLabel[role="secondary"] { color: %3; }
QLabel[role="error"] { color: %4; font-size: 12px; }
QFrame#Card { background: %5; border: 1px solid %6; border-radius: 20px; }
QFrame#FieldBox { background: %7; border: 1px solid %8; border-radius: 16px; }
QFrame#FieldBox[focused="true"] { border: 1.5px solid %9; }
QLineEdit { background: transparent; border: none; color: %2; font-size: 16px; selection-background-color: %9;
  lineedit-password-character: 8226; }
QPushButton#PrimaryButton { background: %9; color: white; border: none; border-radius: 16px; padding: 14px 24px;
  font-size: 16px; font-weight: 600; letter-spacing: %19px; }
QPushButton#PrimaryButton:disabled { background: %10; }
QPushButton#PrimaryButton[cooldown="true"]:disabled { background: #3F4654; }
QPushButton#OutlinedButton { background: transparent; color: %9; border: 1px solid %11; border-radius: 16px;
  padding: 12px 20px; font-size: 14px; font-weight: 600; }
QPushButton#OutlinedButton:disabled { color: %3; border-color: %12; }
QPushButton#TextButton { background: transparent; color: %9; border: none; padding: 8px 12px; font-size: 14px; font-weight: 600; }
QPushButton#PrimaryButton:hover { background: %20; }
QPushButton#TextButton:hover, QToolButton#IconButton:hover, QPushButton#IconButton:hover { background: %13;
  border-radius: 10px; }
QToolButton#IconButton, QPushButton#IconButton { background: transparent; border: none; border-radius: 10px;
  padding: 6px; }
QToolButton#IconButton:focus, QPushButton#IconButton:focus { border: 2px solid %9; padding: 4px; }
QPushButton#TextButton:focus, QPushButton#OutlinedButton:focus { border: 2px solid %9; }
QComboBox { background: %7; color: %2; border: 1px solid %8; border-radius: 10px; padding: 6px 12px; }
QComboBox:focus { border: 1.5px solid %9; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none;
  background: transparent; }
QComboBox::down-arrow { image: url(:/assets/images/drop-down-arrow.svg); width: 20px; height: 20px; }
QComboBox QAbstractItemView { background: %14; color: %2; border: 1px solid %15; outline: none; padding: 4px;
  selection-background-color: %13; selection-color: %2; }
QFrame#Dialog { background: %14; border: 1px solid %15; border-radius: 24px; }
QFrame#Divider { background: %16; max-height: 1px; min-height: 1px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QMenu { background: %14; color: %2; border: 1px solid %6; padding: 6px; }
QMenu::item { padding: 8px 24px; border-radius: 8px; }
QMenu::item:selected { background: %13; }
QToolTip { background: %17; color: %18; border: none; padding: 4px 8px; }
/* After the scroll-area rule, which also reaches every scroll bar (a grandchild of its area). */
QScrollBar:vertical { background: transparent; border: none; width: 10px; margin: 2px 2px 2px 2px; }
QScrollBar:horizontal { background: transparent; border: none; height: 10px; margin: 2px 2px 2px 2px; }
QScrollBar::handle:vertical { background: %21; border: none; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:horizontal { background: %21; border: none; border-radius: 3px; min-width: 32px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %22; }
QScrollBar::add-line, QScrollBar::sub-line { background: none; border: none; width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
    // Holds no place marker: the markers above are filled in after it.
    sheet += healthReportRules();
    // Three chained arg() calls of nine, nine and four values: each call fills the lowest-numbered
    // markers still left, so the second call's first value becomes %10 and the third's first
    // becomes %19. A new marker must keep this count and order, and no substituted text may itself
    // hold a percent sign followed by a digit.
    return sheet
        .arg(css(c.pageBackground), css(c.textMain), css(c.textSecondary), css(error), css(c.card), css(c.cardBorder),
             css(c.fieldFill), css(c.fieldBorderEnabled), css(primary))
        .arg(css(withAlpha(primary, 0.7)), css(primary), css(c.outlineVariant), css(withAlpha(primary, 0.10)),
             css(c.dialog), css(c.dialogBorder), css(c.divider), css(c.inverseSurface),
             css(c.dark ? QColor(0xFF1E293Bu) : QColor(0xFFF8FAFCu)))
        .arg(QString::number(AppFonts::letterSpacing(0.5)), css(QColor(0xFF6AA7F5u)), css(scrollHandle(c, false)),
             css(scrollHandle(c, true)));
}

void AppTheme::apply(bool dark)
{
    // Compared before storing, so themeChanged fires only on a real flip, while the palette and
    // sheet are refreshed on every call.
    const bool changed = dark != g_dark;
    g_dark = dark;
    // Without a widget application only the flag changes, and the signal still goes out.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Fusion is set once; later calls leave the style as it is.
        static bool styled = false;
        if (!styled) {
            app->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            styled = true;
        }
        // Setting either again re-polishes every widget, even when nothing changed (a switch
        // between two languages of one script).
        const QPalette colours = palette(current());
        if (!(app->palette() == colours))
            app->setPalette(colours);
        // Rebuilt on every call and compared as text, so an unchanged result causes no re-polish.
        const QString sheet = styleSheet(current());
        if (sheet != app->styleSheet())
            app->setStyleSheet(sheet);
    }
    // Sent after the palette and sheet are installed, so listeners that repaint already see the
    // new colours.
    if (changed)
        emit notifier()->themeChanged(dark);
}

// The three shadows share one shape: a colour at a set opacity, an offset and two further numbers.
// Only primarySoftGlow is offset, 6 pixels down; the other two are centred.
AppTheme::Shadow AppTheme::primarySoftGlow()
{
    return {withAlpha(primary, 0.35), QPointF(0, 6), 16, 0};
}

AppTheme::Shadow AppTheme::neonGlow()
{
    return {withAlpha(primary, 0.50), QPointF(0, 0), 20, 2};
}

AppTheme::Shadow AppTheme::categoryGlow(const QColor &color)
{
    return {withAlpha(color, 0.40), QPointF(0, 0), 20, 1};
}
