#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointF>
#include <QString>

class QApplication;
class QWidget;

// The light and the dark theme: colours of the page, cards, fields, buttons, sheets, dialogs
// and text, applied as a Fusion palette plus a style sheet, and the shared glows.
class AppTheme : public QObject {
    Q_OBJECT
public:
    struct Colors {
        bool dark = false;
        QColor pageBackground, canvas, card, hint;
        QColor surface, onSurface, onError, errorContainer, surfaceHighest, onSurfaceVariant;
        QColor outline, outlineVariant, inverseSurface, background, onBackground;
        QColor cardBorder, fieldFill, fieldBorder, fieldBorderEnabled, sheet, dialog, dialogBorder, divider;
        QColor navBar, navSelected, navOther;
        QColor textMain, textSecondary;
    };

    struct Shadow {
        QColor color;
        QPointF offset;
        qreal blur = 0;
        qreal spread = 0;
    };

    static inline const QColor primary{0xFF4D95F3u};
    static inline const QColor error{0xFFEF4444u};
    static inline const QColor success{0xFF10B981u};
    static inline const QColor warning{0xFFF97316u};

    static const Colors &darkTheme();
    static const Colors &lightTheme();

    // The theme in force; screens read their colours here.
    static const Colors &current();
    static bool isDark() { return current().dark; }
    // Installs one of the two themes on the application (style, palette, style sheet).
    static void apply(bool dark);
    static QPalette palette(const Colors &colors);
    static QString styleSheet(const Colors &colors);
    // The scroll bars' handle: at rest, and under the pointer or dragged.
    static QColor scrollHandle(const Colors &colors, bool active);

    static Shadow primarySoftGlow();
    static Shadow neonGlow();
    static Shadow categoryGlow(const QColor &color);
    // The glow of a glowing container in the active theme.
    static Shadow glowFor(bool dark) { return dark ? neonGlow() : primarySoftGlow(); }

    static QColor withAlpha(const QColor &color, qreal opacity);
    // The contrast ratio of two opaque colours (1 to 21) by their relative luminance, as the
    // accessibility guidelines reckon it; text wants at least 4.5.
    static qreal contrastRatio(const QColor &a, const QColor &b);
    // White or near-black, whichever reads better on the fill.
    static QColor readableInk(const QColor &fill);
    static QString css(const QColor &color);

    // Tells of every switch between the two themes.
    static AppTheme *notifier();

signals:
    void themeChanged(bool dark);

private:
    using QObject::QObject;
};
