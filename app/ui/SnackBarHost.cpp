#include "ui/SnackBarHost.h"

#include "ui/AppTheme.h"

#include <QEvent>
#include <QLabel>

SnackBarHost::SnackBarHost(QWidget *area) : QObject(area), m_area(area)
{
    setObjectName(QStringLiteral("SnackBarHost"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
    area->installEventFilter(this);
}

SnackBarHost *SnackBarHost::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = w->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

void SnackBarHost::show(const QString &message, int durationMs)
{
    hideCurrent();
    auto *label = new QLabel(message, m_area);
    label->setObjectName(QStringLiteral("SnackBar"));
    label->setWordWrap(true);
    const AppTheme::Colors &c = AppTheme::current();
    label->setStyleSheet(QStringLiteral("QLabel#SnackBar { background: %1; color: %2; border-radius: 12px; padding: 14px 18px;"
                                        " font-size: 14px; }")
                             .arg(AppTheme::css(c.inverseSurface), AppTheme::css(c.dark ? QColor(0xFF1E293Bu) : QColor(0xFFF8FAFCu))));
    m_current = label;
    place();
    label->show();
    label->raise();
    m_timer.start(durationMs);
}

void SnackBarHost::hideCurrent()
{
    m_timer.stop();
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = nullptr;
}

QString SnackBarHost::currentMessage() const
{
    return m_current ? m_current->text() : QString();
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

void SnackBarHost::place()
{
    if (!m_current)
        return;
    const int width = qMin(m_area->width() - 32, 560);
    const int height = m_current->heightForWidth(width);
    m_current->setGeometry((m_area->width() - width) / 2, m_area->height() - height - 96, width, height);
}
