/*
 * Shows overlays above one area widget. Plain entries are placed by a callback; each modal is a
 * dimming Scrim that holds a dialog card or a bottom sheet. The host is a child of the area and
 * filters its resizes. Each resize, insert and new modal runs layoutEntries, which sets every
 * entry's geometry and raises them in list order, so later entries lie on top. A modal entry also
 * stores the previously focused widget and a result callback. closeModal drops the entry, hides
 * the scrim and deletes it later, hands the keyboard back, and only then calls back with the
 * result.
 */
#include "ui/OverlayHost.h"

#include "ui/AppTheme.h"
#include "ui/ChoiceRow.h"
#include "ui/KitButton.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>

namespace {

// The bar at the top of a sheet (40 by 4, 12 above and below); dragging it reports how far
// the pointer moved up.
class SheetHandle : public QWidget {
public:
    explicit SheetHandle(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("SheetHandle"));
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool draggable = false;
    std::function<void(int rise)> onDrag;
    std::function<void()> onRelease;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withAlpha(QColor(0xFFCBD5E1u), 0.4));
        // The 40 by 4 bar is centred; in a handle 360 wide it starts at x 160, 12 below the top.
        painter.drawRoundedRect(QRectF((width() - 40) / 2.0, 12, 40, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!draggable)
            return QWidget::mousePressEvent(event);
        // The press is kept in global coordinates because the handle moves as the sheet resizes,
        // so local positions would shift under a still pointer. A press at y 500 moved to 470
        // reports a rise of 30.
        m_pressY = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_pressY && onDrag)
            onDrag(int(*m_pressY - event->globalPosition().y()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_pressY)
            return QWidget::mouseReleaseEvent(event);
        m_pressY.reset();
        if (onRelease)
            onRelease();
    }

private:
    std::optional<qreal> m_pressY;
};

// The rounding of a sheet frame's top corners.
constexpr int kSheetCornerRadius = 24;

// A sheet's frame: the theme's sheet colour with rounded top corners. Only the rounded strip is
// filled along its curved outline; below it the fill is plain, and what an opaque child (such as
// a report that paints its own background) covers is left to that child.
class SheetFrame : public QFrame {
public:
    explicit SheetFrame(QWidget *parent) : QFrame(parent) { setObjectName(QStringLiteral("Sheet")); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Visible opaque children paint every pixel they cover, so their rectangles are taken out
        // of the region to fill.
        QRegion region = event->region();
        for (QObject *object : children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && child->isVisible() && child->testAttribute(Qt::WA_OpaquePaintEvent))
                region -= child->geometry();
        }
        if (region.isEmpty())
            return;
        const QColor fill = AppTheme::current().sheet;
        QPainter painter(this);
        const QRect strip(0, 0, width(), kSheetCornerRadius);
        // Only the top strip, as high as the corner radius, needs the antialiased curved path. The
        // rest is filled as plain rectangles.
        if (region.intersects(strip)) {
            painter.save();
            painter.setClipRegion(region & strip);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(outline(), fill);
            painter.restore();
        }
        for (const QRect &part : region - strip)
            painter.fillRect(part, fill);
    }

private:
    // The outline of the rounded top, traced as the style traces a rounded background.
    QPainterPath outline() const
    {
        const QRectF r(rect());
        const qreal radius = kSheetCornerRadius;
        QPainterPath path;
        path.moveTo(r.x() + radius, r.y());
        path.lineTo(r.right() - radius, r.y());
        // The arc turns the top right corner clockwise, from the top edge down to the right edge.
        // The sides and bottom are straight, so only the top corners are rounded.
        path.arcTo(r.right() - 2 * radius, r.y(), radius * 2, radius * 2, 90, -90);
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.x(), r.bottom());
        path.lineTo(r.x(), r.y() + radius);
        path.arcTo(r.x(), r.y(), radius * 2, radius * 2, 180, -90);
        path.closeSubpath();
        return path;
    }
};

// A full-area dimmed layer; a click on it outside its content dismisses the modal.
class Scrim : public QWidget {
public:
    explicit Scrim(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        // Mouse events the scrim does not accept are not passed on to the area below.
        setAttribute(Qt::WA_NoMousePropagation);
    }
    QWidget *content = nullptr;
    bool sheet = false;
    OverlayHost::SheetExtent extent;
    std::function<void()> onDismiss;

    // A sheet can be dragged only when its extent gives a largest share above zero.
    bool draggable() const { return extent.max > 0; }
    // A drag of the handle: the height it began with, raised by how far the pointer went up.
    void dragBy(int rise)
    {
        // The start height is captured on the first move of a drag; a sheet 400 high raised by 50
        // asks for 450.
        if (!m_dragStart)
            m_dragStart = content->height();
        m_dragged = *m_dragStart + rise;
        place();
    }
    void endDrag()
    {
        // In an area 800 high with a smallest share of 0.25, a drag released below 200 dismisses.
        // Otherwise the height is kept as a share (450 gives 0.5625), bounded to the extent. qMax
        // keeps a zero height from dividing by zero.
        const bool dismiss = m_dragged && *m_dragged < extent.min * height();
        if (m_dragged)
            m_share = qBound(extent.min, qreal(*m_dragged) / qMax(1, height()), extent.max);
        m_dragStart.reset();
        m_dragged.reset();
        if (dismiss && onDismiss)
            onDismiss();
        else
            place();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // A sheet's frame is opaque below its rounded top: the dim is blended only where it shows.
        QRegion dimmed = event->region();
        // The sheet's rectangle below its corner strip is left undimmed. The strip still gets the
        // dim, which shows only outside the rounded corners.
        if (sheet && content)
            dimmed -= content->geometry().adjusted(0, kSheetCornerRadius, 0, 0);
        QPainter painter(this);
        for (const QRect &part : dimmed)
            painter.fillRect(part, QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A click inside the content's rectangle is left alone; any other click on the scrim
        // dismisses.
        if (content && !content->geometry().contains(event->position().toPoint()) && onDismiss)
            onDismiss();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && onDismiss)
            onDismiss();
        else
            QWidget::keyPressEvent(event);
    }
    // Tab, Backtab and the arrows between buttons go round the modal's own controls: what lies
    // behind it stays out of the keyboard's reach while it is open.
    bool focusNextPrevChild(bool next) override
    {
        QWidget *from = QApplication::focusWidget();
        // When the focus lies outside the scrim, the walk starts from the scrim itself.
        if (!from || !isAncestorOf(from))
            from = this;
        QWidget *candidate = from;
        do {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            // (isAncestorOf counts the scrim itself in.)
            if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
                (candidate->focusPolicy() & Qt::TabFocus)) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        } while (candidate != from);
        // Returns true even when no control was found, so the focus never moves to the widgets
        // behind the modal.
        return true;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A sheet whose content grows or shrinks (a longer password, more lines) is placed
        // again at its new height.
        if (sheet && watched == content && event->type() == QEvent::LayoutRequest)
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent *) override { place(); }
    void place()
    {
        if (!content)
            return;
        if (sheet) {
            const int w = qMin(width(), 640);
            const int wanted = content->hasHeightForWidth() ? content->heightForWidth(w) : -1;
            // A sheet is at most 640 wide and nine tenths of the area high. In an area 1000 by 800
            // it is 640 wide at x 180, at most 720 high, and sits on the bottom edge.
            int h = qMin(wanted > 0 ? wanted : content->sizeHint().height(), height() * 9 / 10);
            if (draggable()) {
                // While dragged it follows the pointer (below the smallest height too, which
                // lets it go on release); else it keeps its share of the area's height.
                const qreal share = m_share.value_or(extent.initial);
                h = m_dragged ? qBound(0, *m_dragged, int(extent.max * height())) : int(share * height());
            }
            if (content->geometry() != QRect((width() - w) / 2, height() - h, w, h))
                content->setGeometry((width() - w) / 2, height() - h, w, h);
        } else {
            // A dialog is at most 400 wide, keeps 24 free on each side and 48 less than the area's
            // height, and is centred. In an area 360 by 640 it is 312 wide at x 24.
            const int w = qMin(width() - 48, 400);
            const int h =
                qMin(content->heightForWidth(w) > 0 ? content->heightForWidth(w) : content->sizeHint().height(),
                     height() - 48);
            content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        }
    }

private:
    std::optional<qreal> m_share;
    std::optional<int> m_dragStart;
    std::optional<int> m_dragged;
};

} // namespace

// Parented to the area, the host is deleted with it; the event filter is how it hears of the
// area's resizes.
OverlayHost::OverlayHost(QWidget *area) : QObject(area), m_area(area)
{
    setObjectName(QStringLiteral("OverlayHost"));
    area->installEventFilter(this);
}

OverlayHost *OverlayHost::of(const QWidget *widget)
{
    // Each widget from the given one upward is asked for a direct child host, so the nearest host
    // wins.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = w->findChild<OverlayHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        layoutEntries();
    return QObject::eventFilter(watched, event);
}

void OverlayHost::insert(QWidget *entry, Placement placement)
{
    entry->setParent(m_area);
    // Appended last, the entry is raised above every earlier one by layoutEntries.
    m_entries.append({entry, std::move(placement), {}, false, {}});
    layoutEntries();
    entry->show();
}

void OverlayHost::remove(QWidget *entry)
{
    // Only the first matching entry is dropped. A non-null widget is hidden and deleted later even
    // when no entry held it.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).widget == entry) {
            m_entries.removeAt(i);
            break;
        }
    }
    if (entry) {
        entry->hide();
        entry->deleteLater();
    }
}

bool OverlayHost::contains(const QWidget *entry) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [entry](const Entry &e) { return e.widget == entry; });
}

int OverlayHost::modalCount() const
{
    // Entries whose widget is already gone are not counted.
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) { return e.modal && e.widget; }));
}

void OverlayHost::layoutEntries()
{
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.widget)
            continue;
        // An entry without a placement covers the whole area.
        entry.widget->setGeometry(entry.placement ? entry.placement(m_area->rect(), entry.widget) : m_area->rect());
        entry.widget->raise();
    }
    // The topmost widget is raised after all entries, so it stays above even the newest modal.
    if (m_topmost)
        m_topmost->raise();
}

void OverlayHost::addModal(QWidget *scrim, ResultCallback onResult, QWidget *firstFocus)
{
    // The focus goes back where it was when the modal closes.
    QPointer<QWidget> before = QApplication::focusWidget();
    // Only a focus inside the area is remembered for restoreFocus.
    if (before && !m_area->isAncestorOf(before))
        before = nullptr;
    m_entries.append({scrim, {}, std::move(onResult), true, before});
    layoutEntries();
    scrim->show();
    // Every widget shown posts a request to repaint it later; for a translucent scrim over the
    // whole area that is the whole window once more after its first frame. Taken now, the
    // requests join the region of the frame that shows the modal, which then paints once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    // Without a first control, the scrim itself takes the focus, so Escape reaches its
    // keyPressEvent.
    if (firstFocus)
        firstFocus->setFocus(Qt::OtherFocusReason);
    else
        scrim->setFocus(Qt::OtherFocusReason);
}

void OverlayHost::restoreFocus(QWidget *before)
{
    // The topmost modal still open keeps the keyboard.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry &entry = m_entries.at(i);
        if (entry.modal && entry.widget) {
            entry.widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (before && before->isVisible() && before->isEnabled()) {
        before->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Else the first widget of the page that takes the keyboard.
    for (QWidget *widget : m_area->findChildren<QWidget *>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void OverlayHost::closeModal(QWidget *modal, std::optional<QVariant> result)
{
    // The modal may be the scrim or anything inside it.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (!entry.modal || !entry.widget || !(entry.widget == modal || entry.widget->isAncestorOf(modal)))
            continue;
        // The callback, widget and saved focus are copied before removeAt, which invalidates the
        // entry reference.
        ResultCallback callback = entry.onResult;
        QWidget *widget = entry.widget;
        QPointer<QWidget> before = entry.focusBefore;
        m_entries.removeAt(i);
        widget->hide();
        widget->deleteLater();
        restoreFocus(before);
        // The callback runs last, with the modal gone and the focus already moved, so it may open
        // another modal.
        if (callback)
            callback(std::move(result));
        return;
    }
}

void OverlayHost::dismissAllModals()
{
    // The scrims are collected first because closeModal changes m_entries, which this loop would
    // otherwise be walking. Each one closes with no result.
    QList<QWidget *> modals;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.modal && entry.widget)
            modals.append(entry.widget);
    }
    for (QWidget *modal : modals)
        closeModal(modal, std::nullopt);
}

QWidget *OverlayHost::showDialog(const QString &title, const QString &message, const QList<Action> &actions,
                                 ResultCallback onResult)
{
    auto *scrim = new Scrim(m_area);
    // The guard turns a dismissal or click that arrives after the scrim is deleted into nothing.
    QPointer<QWidget> guard(scrim);
    scrim->onDismiss = [this, guard] {
        if (guard)
            closeModal(guard, std::nullopt);
    };
    auto *card = new QFrame(scrim);
    card->setObjectName(QStringLiteral("Dialog"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("DialogTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    layout->addWidget(titleLabel);
    auto *text = new QLabel(message, card);
    text->setObjectName(QStringLiteral("DialogMessage"));
    text->setWordWrap(true);
    text->setProperty("role", QStringLiteral("secondary"));
    text->setStyleSheet(QStringLiteral("font-size: 14px;"));
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QWidget *firstButton = nullptr;
    for (const Action &action : actions) {
        // A primary action gets a filled button and the others get text buttons; a destructive one
        // takes the error accent. The first button gets the initial focus.
        auto *button = new KitButton(action.primary ? KitButton::Kind::filled : KitButton::Kind::text, card);
        button->setText(action.label);
        button->setProperty("actionValue", action.value);
        if (action.destructive)
            button->setAccent(AppTheme::error);
        if (!firstButton)
            firstButton = button;
        buttons->addWidget(button);
        const QVariant value = action.value;
        // Each button closes the dialog with its own action's value.
        connect(button, &QPushButton::clicked, this, [this, guard, value] {
            if (guard)
                closeModal(guard, value);
        });
    }
    layout->addLayout(buttons);
    // The content is set before addModal, whose layout pass resizes the scrim and so places the
    // card.
    scrim->content = card;
    addModal(scrim, std::move(onResult), firstButton);
    return scrim;
}

QWidget *OverlayHost::showChoiceDialog(const QString &title, const QList<Action> &options, ResultCallback onResult)
{
    auto *scrim = new Scrim(m_area);
    QPointer<QWidget> guard(scrim);
    scrim->onDismiss = [this, guard] {
        if (guard)
            closeModal(guard, std::nullopt);
    };
    auto *card = new QFrame(scrim);
    card->setObjectName(QStringLiteral("Dialog"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 24, 16, 16);
    layout->setSpacing(2);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("DialogTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setContentsMargins(8, 0, 8, 10);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    layout->addWidget(titleLabel);
    QWidget *firstFocus = nullptr;
    for (const Action &option : options) {
        auto *row = new ChoiceRow(option.label, option.primary, card);
        row->setProperty("actionValue", option.value);
        // The focus goes to the last primary option, or to the first option when none is primary.
        if (!firstFocus || option.primary)
            firstFocus = row;
        layout->addWidget(row);
        const QVariant value = option.value;
        connect(row, &QAbstractButton::clicked, this, [this, guard, value] {
            if (guard)
                closeModal(guard, value);
        });
    }
    scrim->content = card;
    addModal(scrim, std::move(onResult), firstFocus);
    return scrim;
}

QWidget *OverlayHost::showBottomSheet(QWidget *content, ResultCallback onResult, SheetExtent extent)
{
    return buildBottomSheet(
        [content](QWidget *frame) {
            // The caller's widget is reparented into the sheet frame.
            content->setParent(frame);
            return content;
        },
        std::move(onResult), extent);
}

QWidget *OverlayHost::buildBottomSheet(const std::function<QWidget *(QWidget *frame)> &makeContent,
                                       ResultCallback onResult, SheetExtent extent)
{
    auto *scrim = new Scrim(m_area);
    QPointer<QWidget> guard(scrim);
    scrim->onDismiss = [this, guard] {
        if (guard)
            closeModal(guard, std::nullopt);
    };
    auto *sheet = new SheetFrame(scrim);
    auto *layout = new QVBoxLayout(sheet);
    // There is no top margin because the handle's own 28-pixel height gives the space above the
    // content.
    layout->setContentsMargins(20, 0, 20, 24);
    layout->setSpacing(0);
    auto *handle = new SheetHandle(sheet);
    layout->addWidget(handle);
    QWidget *content = makeContent(sheet);
    layout->addWidget(content);
    scrim->content = sheet;
    scrim->sheet = true;
    scrim->extent = extent;
    // The handle reacts to drags only when the extent allows them; otherwise it is only drawn.
    if (scrim->draggable()) {
        handle->draggable = true;
        handle->setCursor(Qt::SizeVerCursor);
        handle->onDrag = [scrim](int rise) { scrim->dragBy(rise); };
        handle->onRelease = [scrim] { scrim->endDrag(); };
    }
    // The scrim watches the sheet frame for layout requests, so the sheet is placed again when its
    // content changes height.
    sheet->installEventFilter(scrim);
    addModal(scrim, std::move(onResult));
    return scrim;
}
