#include "features/shell/InitialScreen.h"

#include "features/auth/AccessErrors.h"
#include "features/auth/AuthNotifier.h"
#include "l10n/AppLocalizations.h"
#include "ui/BusyIndicator.h"
#include "ui/PageBackground.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

InitialScreen::InitialScreen(AuthNotifier &auth, QWidget *parent) : QWidget(parent), m_auth(auth)
{
    setObjectName(QStringLiteral("InitialScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new PageBackground(false, this);
    outer->addWidget(background);
    auto *column = new QVBoxLayout(background);
    column->addStretch();
    m_busy = new BusyIndicator(36, background);
    column->addWidget(m_busy, 0, Qt::AlignHCenter);
    m_message = new QLabel(background);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMaximumWidth(400);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    m_retry = new QPushButton(background);
    m_retry->setObjectName(QStringLiteral("TextButton"));
    connect(m_retry, &QPushButton::clicked, &m_auth, &AuthNotifier::retryInitialCheck);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(&m_auth, &AuthNotifier::initialCheckFailedChanged, this, &InitialScreen::refresh);
    refresh();
}

void InitialScreen::refresh()
{
    const bool failed = m_auth.initialCheckFailed();
    m_busy->setVisible(!failed);
    m_message->setVisible(failed);
    m_retry->setVisible(failed);
    // The first check reads only the keychain: a locked one says so, any other failure is an
    // unreachable keychain.
    const bool locked = AccessErrors::describe(m_auth.initialCheckError()) == AccessErrors::keychainLocked();
    m_message->setText(locked ? AccessErrors::keychainLocked() : AccessErrors::keychainUnavailable());
    // The catalogue has no word for "retry"; the arrow speaks for itself.
    m_retry->setText(QStringLiteral("\u21BB"));
    m_retry->setStyleSheet(QStringLiteral("font-size: 22px;"));
}
