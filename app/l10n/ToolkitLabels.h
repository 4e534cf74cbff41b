#pragma once

#include <QString>

class QObject;

// The widget kit's own labels of its standard controls (the search field, the close, back
// and clear buttons) in the interface language of a widget's tree. They are not messages of the
// catalogue: a toolkit ships them with its controls. English where no scope is attached.
namespace ToolkitLabels {

QString searchFieldLabel(const QObject *context);
QString closeButtonTooltip(const QObject *context);
QString backButtonTooltip(const QObject *context);
// The button inside a text field that empties it.
QString clearButtonTooltip(const QObject *context);

// The same by language code (ar, bn, de, en, es, fr, hi, ja, pt, ru, tr, ur, zh); English for
// any other code.
QString searchFieldLabel(const QString &languageCode);
QString closeButtonTooltip(const QString &languageCode);
QString backButtonTooltip(const QString &languageCode);
QString clearButtonTooltip(const QString &languageCode);

} // namespace ToolkitLabels
