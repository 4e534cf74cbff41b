#pragma once

#include <QObject>

// A button that shows only an icon is named, for screen readers, by its tooltip: whenever the
// tooltip of such a button changes (set, retranslated, or switched with the button's state),
// its accessible name becomes the same text. Installed once on the application by the root view.
class IconButtonNames : public QObject {
    Q_OBJECT
public:
    // Watches every widget of the application while `owner` lives.
    static IconButtonNames *install(QObject *owner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit IconButtonNames(QObject *owner);
};
