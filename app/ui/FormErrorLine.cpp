#include "ui/FormErrorLine.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QHBoxLayout>
#include <QLabel>

FormErrorLine::FormErrorLine(QWidget *parent) : QWidget(parent)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(4, 0, 4, 0);
    auto *icon = new QLabel(this);
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("warning_amber"), 16, AppTheme::error));
    line->addWidget(icon, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("ErrorText"));
    m_text->setProperty("role", QStringLiteral("error"));
    m_text->setWordWrap(true);
    line->addWidget(m_text, 1);
}

void FormErrorLine::setMessage(const QString &message)
{
    m_text->setText(message);
    setVisible(!message.isEmpty());
}

QString FormErrorLine::message() const
{
    return isHidden() ? QString() : m_text->text();
}
