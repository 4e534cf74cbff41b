#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

// Shares of the area's height for a bottom sheet the user can drag taller or shorter by its
// handle; all zero: the sheet takes its content's height.
struct BottomSheetExtent {
    qreal initial = 0;
    qreal min = 0;
    qreal max = 0;
};

// In-window overlays over one widget (the root view): dialogs and bottom sheets over a scrim,
// and free entries such as the toast. Nothing here runs a nested event loop: a dialog answers
// through its callback, later, or with none when it is dismissed.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    using ResultCallback = std::function<void(std::optional<QVariant> result)>;
    using Placement = std::function<QRect(const QRect &area, const QWidget *entry)>;

    struct Action {
        QString label;
        QVariant value;
        bool primary = false; // a dialog's main button; in a choice dialog, the selected option
        // A destructive action: its label is red.
        bool destructive = false;
    };

    explicit OverlayHost(QWidget *area);

    QWidget *area() const { return m_area; }
    // The overlay of the window above a widget, or none.
    static OverlayHost *of(const QWidget *widget);

    // A free entry placed by the function; it is shown above everything but the modal entries
    // raised later.
    void insert(QWidget *entry, Placement placement);
    void remove(QWidget *entry);
    bool contains(const QWidget *entry) const;

    // A dialog with a title, a text and buttons in the given order. The callback gets the
    // pressed button's value, or none when the dialog is dismissed (scrim, Escape).
    QWidget *showDialog(const QString &title, const QString &message, const QList<Action> &actions,
                        ResultCallback onResult);
    // A simple dialog: a title over one row per option (radio mark and label, the selected
    // option's mark filled). The callback gets the tapped option's value, or none when the
    // dialog is dismissed.
    QWidget *showChoiceDialog(const QString &title, const QList<Action> &options, ResultCallback onResult);
    using SheetExtent = BottomSheetExtent;
    // A sheet rising from the bottom edge; close it with closeModal(sheet, value). A draggable
    // sheet dragged below its smallest height is dismissed.
    QWidget *showBottomSheet(QWidget *content, ResultCallback onResult, SheetExtent extent = {});
    // The same sheet with its content made by makeContent inside the sheet's frame: content
    // born in place is styled once, where a content moved in is styled again with all its
    // widgets. Returns the modal, as showBottomSheet does.
    QWidget *buildBottomSheet(const std::function<QWidget *(QWidget *frame)> &makeContent, ResultCallback onResult,
                              SheetExtent extent = {});
    void closeModal(QWidget *modal, std::optional<QVariant> result);
    // Closes every dialog and sheet with no result (the vault locked under them).
    void dismissAllModals();
    int modalCount() const;

    // Raised after every change, so the privacy cover can stay on top.
    void raiseAbove(QWidget *topmost) { m_topmost = topmost; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Placement placement;
        ResultCallback onResult;
        bool modal = false;
        QPointer<QWidget> focusBefore;
    };
    void layoutEntries();
    void addModal(QWidget *scrim, ResultCallback onResult, QWidget *firstFocus = nullptr);
    void restoreFocus(QWidget *before);

    QWidget *m_area;
    QList<Entry> m_entries;
    QPointer<QWidget> m_topmost;
};
