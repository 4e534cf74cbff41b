#include "features/editor/PasskeyCardWidget.h"

#include "l10n/AppLocalizations.h"
#include "services/items/PasskeyService.h"
#include "services/items/SecretClipboard.h"
#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/DrennToast.h"
#include "ui/ElidedLabel.h"
#include "ui/KitButton.h"
#include "ui/MaterialIcon.h"
#include "ui/ParagraphDirection.h"
#include "ui/SnackBarHost.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kPasskeyGreen(0xFF10B981u);

QLabel *monoLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The application's registered face: by family name alone any Courier Prime file (the
    // italic one included) may be chosen.
    label->setFont(AppFonts::monospace(12));
    label->setTextFormat(Qt::PlainText);
    // Latin text that would otherwise stand at the far side of a right-to-left card.
    label->setAlignment(ParagraphDirection::leadingEdge(label->layoutDirection()) | Qt::AlignVCenter);
    return label;
}
} // namespace

QString PasskeyCardWidget::shortCredentialId(const QString &id)
{
    return id.size() > 20 ? id.left(10) + QStringLiteral("…") + id.right(8) : id;
}

PasskeyCardWidget::PasskeyCardWidget(std::optional<PasskeyCredential> passkey, SecretClipboard &clipboard,
                                     const AppLocalizations *l, QWidget *parent)
    : QFrame(parent), m_passkey(std::move(passkey)), m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("Card"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    const auto text = [l](QString (AppLocalizations::*member)() const) { return l ? (l->*member)() : QString(); };

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(text(&AppLocalizations::passkeySectionTitle), this);
    title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    titles->addWidget(title);
    header->addWidget(icon, 0, Qt::AlignTop);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    if (!m_passkey) {
        icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("key"), 24, AppTheme::primary, devicePixelRatioF()));
        auto *subtitle = new QLabel(text(&AppLocalizations::passkeySectionSubtitle), this);
        subtitle->setWordWrap(true);
        subtitle->setProperty("role", QStringLiteral("secondary"));
        titles->addWidget(subtitle);
        // The kit's button keeps the icon beside its label in both reading directions.
        auto *create = new KitButton(KitButton::Kind::outlined, this);
        create->setText(text(&AppLocalizations::passkeyCreateButton));
        create->setObjectName(QStringLiteral("OutlinedButton"));
        create->setIconName(QStringLiteral("fingerprint"));
        create->setMinimumHeight(44);
        connect(create, &QPushButton::clicked, this, &PasskeyCardWidget::createRequested);
        layout->addWidget(create);
        return;
    }

    setStyleSheet(QStringLiteral("#Card { border: 1px solid %1; }").arg(AppTheme::css(kPasskeyGreen)));
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("verified_user"), 24, kPasskeyGreen, devicePixelRatioF()));
    auto *algorithm = monoLabel(m_passkey->algorithm + QStringLiteral(" (COSE ") +
                                    QString::number(m_passkey->coseAlgorithm) + QStringLiteral(") • FIDO2 CTAP2"),
                                this);
    algorithm->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(kPasskeyGreen)));
    titles->addWidget(algorithm);
    auto *copy = new QPushButton(this);
    copy->setObjectName(QStringLiteral("IconButton"));
    copy->setToolTip(text(&AppLocalizations::copy));
    copy->setIcon(MaterialIcon::icon(QStringLiteral("content_copy"), AppTheme::primary));
    connect(copy, &QPushButton::clicked, this, &PasskeyCardWidget::copyPublicKey);
    header->addWidget(copy, 0, Qt::AlignTop);

    auto *grid = new QGridLayout;
    const std::pair<QString, QString> rows[3] = {
        {text(&AppLocalizations::passkeyRelyingParty), m_passkey->rpId},
        {text(&AppLocalizations::passkeyCredentialId), shortCredentialId(m_passkey->credentialId)},
        {text(&AppLocalizations::passkeySignCount), QString::number(m_passkey->signCount)}};
    for (int i = 0; i < 3; ++i) {
        auto *caption = new QLabel(rows[i].first, this);
        caption->setProperty("role", QStringLiteral("secondary"));
        grid->addWidget(caption, i, 0);
        // One line in monospace, cut with an ellipsis where the card is too narrow.
        auto *value = new ElidedLabel(rows[i].second, this);
        value->setFont(AppFonts::monospace(12));
        value->setObjectName(QStringLiteral("PasskeyValue%1").arg(i));
        value->setAlignment(ParagraphDirection::leadingEdge(layoutDirection()) | Qt::AlignVCenter);
        grid->addWidget(value, i, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto *actions = new QHBoxLayout;
    auto *test = new KitButton(KitButton::Kind::outlined, this);
    test->setText(text(&AppLocalizations::passkeyTestSignButton));
    test->setObjectName(QStringLiteral("OutlinedButton"));
    test->setIconName(QStringLiteral("fingerprint"));
    m_test = test;
    connect(m_test, &QPushButton::clicked, this, &PasskeyCardWidget::testSignature);
    actions->addWidget(m_test, 1);
    auto *remove = new QPushButton(this);
    remove->setObjectName(QStringLiteral("IconButton"));
    remove->setToolTip(text(&AppLocalizations::passkeyRemoveButton));
    remove->setIcon(MaterialIcon::icon(QStringLiteral("delete"), AppTheme::error));
    connect(remove, &QPushButton::clicked, this, &PasskeyCardWidget::removeRequested);
    actions->addWidget(remove);
    layout->addLayout(actions);
}

void PasskeyCardWidget::copyPublicKey()
{
    if (!m_passkey)
        return;
    [](QPointer<PasskeyCardWidget> card, QString publicKey) -> QCoro::Task<void> {
        co_await card->m_clipboard.copy(publicKey);
        if (!card)
            co_return;
        if (const AppLocalizations *l = AppLocalizations::of(card))
            DrennToast::show(card, QStringLiteral("key"), l->passwordCopiedToClipboard(), 60);
    }(QPointer<PasskeyCardWidget>(this), m_passkey->publicKey);
}

void PasskeyCardWidget::testSignature()
{
    if (!m_passkey || m_isTesting)
        return;
    m_isTesting = true;
    m_test->setEnabled(false);
    const PasskeyCredential passkey = *m_passkey;
    QString failure;
    std::optional<PasskeyCredential> proven;
    try {
        const QString challenge = QStringLiteral("Drennvale_FIDO2_WebAuthn_Challenge_") +
                                  QString::number(QDateTime::currentMSecsSinceEpoch());
        const PasskeyAssertionResult assertion =
            PasskeyService::signAssertion(challenge, passkey, QStringLiteral("https://") + passkey.rpId);
        if (PasskeyService::verifyAssertion(assertion, passkey))
            proven = assertion.updatedPasskey;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    m_isTesting = false;
    m_test->setEnabled(true);
    if (!failure.isEmpty()) {
        if (SnackBarHost *snack = SnackBarHost::of(this))
            snack->show(failure);
        return;
    }
    if (!proven)
        return;
    if (const AppLocalizations *l = AppLocalizations::of(this))
        DrennToast::show(this, QStringLiteral("verified_user"), l->passkeyTestSignSuccess());
    emit updated(*proven);
}
