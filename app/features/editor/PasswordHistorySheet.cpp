#include "features/editor/PasswordHistorySheet.h"

#include "core/JsonInteger.h"
#include "core/JsonTextForm.h"
#include "l10n/AppLocalizations.h"
#include "services/items/SecretClipboard.h"
#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace {

// The entry's password as text, whatever its JSON type (a number 1234 is "1234").
QString historyPasswordOf(const nlohmann::ordered_json &entry)
{
    const auto it = entry.find("password");
    return it != entry.end() ? JsonTextForm::of(*it) : QString();
}

qint64 changedAtOf(const nlohmann::ordered_json &entry)
{
    const auto it = entry.find("changedAt");
    return it != entry.end() ? JsonInteger::of(*it).value_or(0) : 0;
}

} // namespace

PasswordHistorySheet::PasswordHistorySheet(QList<nlohmann::ordered_json> history, SecretClipboard &clipboard,
                                           TimeFormat format, QWidget *context, QWidget *parent)
    : QFrame(parent), m_history(std::move(history)), m_clipboard(clipboard), m_format(std::move(format)),
      m_context(context)
{
    setObjectName(QStringLiteral("PasswordHistorySheet"));
    m_list = new QVBoxLayout(this);
    m_list->setContentsMargins(4, 4, 4, 4);
    m_list->setSpacing(12);
    rebuild();
}

QString PasswordHistorySheet::shownPassword(int index) const
{
    return isRevealed(index) ? historyPasswordOf(m_history.value(index)) : QStringLiteral("••••••••••••");
}

void PasswordHistorySheet::toggleRevealed(int index)
{
    if (!m_revealed.remove(index))
        m_revealed.insert(index);
    rebuild();
}

void PasswordHistorySheet::copy(int index)
{
    const quint64 generation = ++m_copyGeneration;
    [](QPointer<PasswordHistorySheet> sheet, QString password, int index, quint64 generation) -> QCoro::Task<void> {
        co_await sheet->m_clipboard.copy(password);
        if (!sheet || sheet->m_copyGeneration != generation)
            co_return;
        sheet->m_copied = index;
        sheet->rebuild();
        QTimer::singleShot(kCopiedMarkMs, sheet, [sheet, generation] {
            // Only the latest copy's timer clears the mark.
            if (sheet && sheet->m_copyGeneration == generation) {
                sheet->m_copied.reset();
                sheet->rebuild();
            }
        });
    }(QPointer<PasswordHistorySheet>(this), historyPasswordOf(m_history.value(index)), index, generation);
}

void PasswordHistorySheet::rebuild()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const AppLocalizations *l = AppLocalizations::of(m_context);
    if (!l)
        return;
    auto *titleRow = new QWidget(this);
    auto *titleLine = new QHBoxLayout(titleRow);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(10);
    auto *icon = new QLabel(titleRow);
    icon->setObjectName(QStringLiteral("HistoryIcon"));
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("history"), 24, AppTheme::primary, devicePixelRatioF()));
    titleLine->addWidget(icon);
    auto *title = new QLabel(titleRow);
    title->setText(l->passwordHistory());
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    titleLine->addWidget(title, 1);
    m_list->addWidget(titleRow);
    auto *description = new QLabel(l->addItemPasswordHistoryDescription(), this);
    description->setWordWrap(true);
    description->setProperty("role", QStringLiteral("secondary"));
    m_list->addWidget(description);
    if (m_history.isEmpty()) {
        auto *none = new QLabel(l->noPasswordHistory(), this);
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
        return;
    }
    for (int i = 0; i < m_history.size(); ++i) {
        auto *card = new QFrame(this);
        card->setObjectName(QStringLiteral("Card"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 8, 10);
        auto *texts = new QVBoxLayout;
        const qint64 changedAt = changedAtOf(m_history[i]);
        if (changedAt >= 1) {
            auto *when = new QLabel(l->passwordChangedOn(m_format(changedAt)), card);
            when->setProperty("role", QStringLiteral("secondary"));
            texts->addWidget(when);
        }
        auto *password = new QLabel(shownPassword(i), card);
        password->setObjectName(QStringLiteral("HistoryPassword%1").arg(i));
        password->setTextFormat(Qt::PlainText);
        password->setFont(AppFonts::monospace(15));
        texts->addWidget(password);
        if (m_copied == i) {
            auto *copied = new QLabel(l->passwordCopiedToClipboard(), card);
            copied->setStyleSheet(QStringLiteral("color: #10B981;"));
            texts->addWidget(copied);
        }
        row->addLayout(texts, 1);
        auto *eye = new QPushButton(card);
        eye->setObjectName(QStringLiteral("IconButton"));
        eye->setToolTip(isRevealed(i) ? l->uiHidePassword() : l->uiShowPassword());
        eye->setIcon(MaterialIcon::icon(isRevealed(i) ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                        AppTheme::current().textSecondary));
        connect(eye, &QPushButton::clicked, this, [this, i] { toggleRevealed(i); });
        row->addWidget(eye);
        auto *copyButton = new QPushButton(card);
        copyButton->setObjectName(QStringLiteral("IconButton"));
        copyButton->setToolTip(l->copy());
        copyButton->setIcon(MaterialIcon::icon(m_copied == i ? QStringLiteral("check") : QStringLiteral("content_copy"),
                                               m_copied == i ? QColor(0xFF10B981u) : AppTheme::primary));
        connect(copyButton, &QPushButton::clicked, this, [this, i] { copy(i); });
        row->addWidget(copyButton);
        m_list->addWidget(card);
    }
}
