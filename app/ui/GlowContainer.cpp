#include "ui/GlowContainer.h"

#include "ui/AppTheme.h"

#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

GlowContainer::GlowContainer(QWidget *child, int radius, QWidget *parent) : QWidget(parent), m_child(child), m_radius(radius)
{
    auto *layout = new QVBoxLayout(this);
    // Room for the glow around the child.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    applyGlow();
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, &GlowContainer::applyGlow);
}

void GlowContainer::applyGlow()
{
    const AppTheme::Shadow shadow = AppTheme::glowFor(AppTheme::isDark());
    auto *effect = new QGraphicsDropShadowEffect(m_child);
    effect->setColor(shadow.color);
    effect->setOffset(shadow.offset);
    effect->setBlurRadius(shadow.blur + shadow.spread * 2);
    m_child->setGraphicsEffect(effect);
    setProperty("glowRadius", m_radius);
}
