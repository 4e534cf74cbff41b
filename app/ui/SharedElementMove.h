#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>

class QLabel;
class QPropertyAnimation;
class QWidget;

// Carries the picture of an element shared by two screens (a card's avatar and the editor's
// header) from where it was to where its counterpart appears on the next page: an overlay label
// over the host, moved and scaled by a short animation, then removed. The counterpart is the
// page's widget whose "sharedTag" property equals the tag; it may give the rectangle of its
// picture within itself in a "sharedRect" property (QRect), otherwise its whole rectangle is used.
class SharedElementMove : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 250;

    // from: in the host's coordinates. The end is looked up once the page has been laid out (after
    // the events already queued, so a page built on the next turn of the event loop is found). The
    // move deletes itself when done, or at once when host, page or counterpart disappear.
    static SharedElementMove *begin(QWidget *host, const QPixmap &picture, const QRect &from, QWidget *page,
                                    const QString &tag);

    // The widget below root whose "sharedTag" is tag, or none.
    static QWidget *findTagged(QWidget *root, const QString &tag);
    // Where a widget's shared picture lies, in the host's coordinates.
    static QRect pictureRectIn(const QWidget *target, const QWidget *host);

    QLabel *overlay() const;
    QRect from() const { return m_from; }
    // Empty until the counterpart has been found.
    QRect to() const { return m_to; }
    QPropertyAnimation *animation() const { return m_animation; }

signals:
    void started();
    void finished();

private:
    SharedElementMove(QWidget *host, const QPixmap &picture, const QRect &from, QWidget *page, QString tag);
    void fly();
    void end();

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_page;
    QPointer<QLabel> m_overlay;
    QPropertyAnimation *m_animation = nullptr;
    QString m_tag;
    QRect m_from;
    QRect m_to;
    bool m_ended = false;
};
