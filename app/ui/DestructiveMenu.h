#pragma once

#include <QMenu>

class QAction;

// A pop-up menu whose destructive entries (delete) have a red label as well as a red icon.
class DestructiveMenu : public QMenu {
    Q_OBJECT
public:
    explicit DestructiveMenu(QWidget *parent = nullptr);

    static void markDestructive(QAction *action);
    static bool isDestructive(const QAction *action);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};
