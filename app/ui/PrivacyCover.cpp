/*
 * Builds a cover that stacks the logo above a centred name label between two stretches and paints
 * its whole rectangle in one opaque, theme-chosen colour. The label's text colour and the fill
 * both follow the theme.
 */
#include "ui/PrivacyCover.h"

#include "ui/AppLogo.h"
#include "ui/AppTheme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

PrivacyCover::PrivacyCover(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PrivacyCover"));
    // It swallows every click: nothing underneath may be reached while covered.
    setAttribute(Qt::WA_NoMousePropagation);
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(new AppLogo(72, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *name = new QLabel(QStringLiteral("Drennvale"), this);
    name->setObjectName(QStringLiteral("PrivacyCoverName"));
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    column->addStretch();
    // Captures only the label, a child of this widget, so the same restyle runs once now and again
    // on every theme change; update() then repaints the fill in the new theme's colour.
    auto restyle = [name] {
        name->setStyleSheet(
            QStringLiteral("font-size: 22px; font-weight: 700; letter-spacing: 0.5px; color: %1;")
                .arg(AppTheme::css(AppTheme::isDark() ? QColor(Qt::white) : AppTheme::withAlpha(Qt::black, 0.87))));
    };
    restyle();
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, [this, restyle] {
        restyle();
        update();
    });
}

void PrivacyCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::isDark() ? QColor(0xFF0F172Au) : QColor(0xFFF8FAFCu));
}
