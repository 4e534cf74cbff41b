#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

// A rounded, bordered card background, drawn once per size, colour, radius and pixel ratio and
// then taken from Qt's pixmap cache: stroking an antialiased rounded outline is the costliest
// part of painting a list row.
QPixmap roundedCardPixmap(QSize size, const QColor &fill, const QColor &border, qreal radius, qreal dpr);
