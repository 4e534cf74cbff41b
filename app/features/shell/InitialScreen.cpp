#include "features/shell/InitialScreen.h"

#include "features/auth/AccessErrors.h"
#include "l10n/AppLocalizations.h"
#include "state/AuthNotifier.h"
#include "ui/BusyIndicator.h"
#include "ui/KitButton.h"
#include "ui/PageBackground.h"

#include <QEvent>
#include <QHBoxLayout>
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
    // The message takes the column's width (at most 400) and the height its lines need: a
    // wrapped label placed with an alignment would get the height of a single line.
    auto *messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(24, 0, 24, 0);
    messageRow->addStretch();
    m_message = new QLabel(background);
    m_message->setObjectName(QStringLiteral("InitialCheckMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMaximumWidth(400);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    messageRow->addWidget(m_message, 1);
    messageRow->addStretch();
    column->addLayout(messageRow);
    column->addSpacing(12);
    m_retry = new KitButton(KitButton::Kind::outlined, background);
    m_retry->setObjectName(QStringLiteral("InitialCheckRetry"));
    m_retry->setIconName(QStringLiteral("refresh"));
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
    if (const AppLocalizations *l = AppLocalizations::of(this))
        m_retry->setText(l->pairingRetry());
}
