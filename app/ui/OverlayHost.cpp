#include "ui/OverlayHost.h"

#include "ui/AppTheme.h"
#include "ui/KitButton.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A full-area dimmed layer; a click on it outside its content dismisses the modal.
class Scrim : public QWidget {
public:
    explicit Scrim(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoMousePropagation);
    }
    QWidget *content = nullptr;
    bool sheet = false;
    std::function<void()> onDismiss;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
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
    void resizeEvent(QResizeEvent *) override
    {
        if (!content)
            return;
        if (sheet) {
            const int w = qMin(width(), 640);
            const int h = qMin(content->sizeHint().height(), height() * 9 / 10);
            content->setGeometry((width() - w) / 2, height() - h, w, h);
        } else {
            const int w = qMin(width() - 48, 400);
            const int h =
                qMin(content->heightForWidth(w) > 0 ? content->heightForWidth(w) : content->sizeHint().height(),
                     height() - 48);
            content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        }
    }
};

} // namespace

OverlayHost::OverlayHost(QWidget *area) : QObject(area), m_area(area)
{
    setObjectName(QStringLiteral("OverlayHost"));
    area->installEventFilter(this);
}

OverlayHost *OverlayHost::of(const QWidget *widget)
{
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
    m_entries.append({entry, std::move(placement), {}, false, {}});
    layoutEntries();
    entry->show();
}

void OverlayHost::remove(QWidget *entry)
{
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
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) { return e.modal && e.widget; }));
}

void OverlayHost::layoutEntries()
{
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.widget)
            continue;
        entry.widget->setGeometry(entry.placement ? entry.placement(m_area->rect(), entry.widget) : m_area->rect());
        entry.widget->raise();
    }
    if (m_topmost)
        m_topmost->raise();
}

void OverlayHost::addModal(QWidget *scrim, ResultCallback onResult, QWidget *firstFocus)
{
    // The focus goes back where it was when the modal closes.
    QPointer<QWidget> before = QApplication::focusWidget();
    if (before && !m_area->isAncestorOf(before))
        before = nullptr;
    m_entries.append({scrim, {}, std::move(onResult), true, before});
    layoutEntries();
    scrim->show();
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
        ResultCallback callback = entry.onResult;
        QWidget *widget = entry.widget;
        QPointer<QWidget> before = entry.focusBefore;
        m_entries.removeAt(i);
        widget->hide();
        widget->deleteLater();
        restoreFocus(before);
        if (callback)
            callback(std::move(result));
        return;
    }
}

void OverlayHost::dismissAllModals()
{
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
        auto *button = new KitButton(action.primary ? KitButton::Kind::filled : KitButton::Kind::text, card);
        button->setText(action.label);
        button->setProperty("actionValue", action.value);
        if (!firstButton)
            firstButton = button;
        buttons->addWidget(button);
        const QVariant value = action.value;
        connect(button, &QPushButton::clicked, this, [this, guard, value] {
            if (guard)
                closeModal(guard, value);
        });
    }
    layout->addLayout(buttons);
    scrim->content = card;
    addModal(scrim, std::move(onResult), firstButton);
    return scrim;
}

QWidget *OverlayHost::showBottomSheet(QWidget *content, ResultCallback onResult)
{
    auto *scrim = new Scrim(m_area);
    QPointer<QWidget> guard(scrim);
    scrim->onDismiss = [this, guard] {
        if (guard)
            closeModal(guard, std::nullopt);
    };
    auto *sheet = new QFrame(scrim);
    sheet->setObjectName(QStringLiteral("Sheet"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 12, 20, 24);
    auto *handle = new QFrame(sheet);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(AppTheme::css(AppTheme::current().outlineVariant)));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    content->setParent(sheet);
    layout->addWidget(content);
    scrim->content = sheet;
    scrim->sheet = true;
    addModal(scrim, std::move(onResult));
    return scrim;
}
