/*
 * begin checks its inputs and builds the move, whose constructor puts a scaled label showing the
 * picture over the host at the start rectangle and queues fly. fly settles layouts, finds the
 * tagged counterpart in the page and animates the label's geometry from the start rectangle to the
 * counterpart's. end runs once, after the animation or as soon as something is gone, deleting the
 * overlay and the move. Host, page and overlay are guarded pointers, so a deletion before fly
 * reads as null.
 */
#include "ui/SharedElementMove.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

SharedElementMove *SharedElementMove::begin(QWidget *host, const QPixmap &picture, const QRect &from, QWidget *page,
                                            const QString &tag)
{
    // With nothing to show or nowhere to start, no move is made and the caller gets null.
    if (!host || !page || picture.isNull() || from.isEmpty())
        return nullptr;
    return new SharedElementMove(host, picture, from, page, tag);
}

SharedElementMove::SharedElementMove(QWidget *host, const QPixmap &picture, const QRect &from, QWidget *page,
                                     QString tag)
    : QObject(host), m_host(host), m_page(page), m_tag(std::move(tag)), m_from(from)
{
    auto *label = new QLabel(host);
    label->setObjectName(QStringLiteral("SharedElementOverlay"));
    // Clicks pass through to the page beneath while the picture flies.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setScaledContents(true);
    label->setPixmap(picture);
    label->setGeometry(from);
    label->show();
    label->raise();
    m_overlay = label;
    // The page may build its widgets on the next turn of the event loop: look after that.
    QTimer::singleShot(0, this, &SharedElementMove::fly);
}

QLabel *SharedElementMove::overlay() const
{
    return m_overlay.data();
}

QWidget *SharedElementMove::findTagged(QWidget *root, const QString &tag)
{
    if (!root || tag.isEmpty())
        return nullptr;
    // The root is checked first, then its descendants at any depth; the first match in
    // findChildren's order wins when several share the tag.
    if (root->property("sharedTag").toString() == tag)
        return root;
    const QList<QWidget *> children = root->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (child->property("sharedTag").toString() == tag)
            return child;
    }
    return nullptr;
}

QRect SharedElementMove::pictureRectIn(const QWidget *target, const QWidget *host)
{
    const QVariant shared = target->property("sharedRect");
    // A missing or invalid sharedRect falls back to the whole widget; a sharedRect of (8,8,40,40)
    // in a target whose top-left maps to (100,200) in the host gives (108,208,40,40).
    const QRect inside = shared.canConvert<QRect>() && shared.toRect().isValid() ? shared.toRect() : target->rect();
    return QRect(target->mapTo(host, inside.topLeft()), inside.size());
}

void SharedElementMove::fly()
{
    if (!m_host || !m_page || !m_overlay) {
        end();
        return;
    }
    // Settle pending layouts so the counterpart sits where the user will see it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget *target = findTagged(m_page, m_tag);
    // A hidden counterpart has no place on screen to fly to, so the move ends without animating.
    if (!target || !target->isVisible()) {
        end();
        return;
    }
    m_to = pictureRectIn(target, m_host);
    m_overlay->raise();
    // Parented to the move, so the animation goes when the move is deleted.
    m_animation = new QPropertyAnimation(m_overlay, "geometry", this);
    m_animation->setDuration(kDurationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    m_animation->setStartValue(m_from);
    m_animation->setEndValue(m_to);
    connect(m_animation, &QPropertyAnimation::finished, this, &SharedElementMove::end);
    m_animation->start();
    emit started();
}

void SharedElementMove::end()
{
    // end can be reached from fly and from the animation's finished signal; the flag keeps
    // finished from being emitted twice.
    if (m_ended)
        return;
    m_ended = true;
    if (m_overlay)
        m_overlay->deleteLater();
    emit finished();
    // Deleted later, not at once, because end may run inside a signal sent by this move's own
    // animation.
    deleteLater();
}
