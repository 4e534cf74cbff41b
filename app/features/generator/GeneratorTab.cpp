#include "features/generator/GeneratorTab.h"

#include "l10n/AppLocalizations.h"
#include "services/items/SecretClipboard.h"
#include "state/AppProviders.h"
#include "ui/AppTheme.h"
#include "ui/DrennToast.h"
#include "ui/Navigator.h"
#include "ui/PasswordGeneratorSheet.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

GeneratorTab::GeneratorTab(AppProviders &providers, QWidget *parent) : QWidget(parent), m_providers(providers)
{
    setObjectName(QStringLiteral("GeneratorTab"));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *inner = new QWidget(scroll);
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(16, 16, 16, 16);
    m_sheet = new PasswordGeneratorSheet(providers.clock(), true, inner);
    m_sheet->setObjectName(QStringLiteral("Card"));
    m_sheet->setMaximumWidth(650);
    // Only a vertical alignment: a horizontal one would shrink the card to its size hint, which
    // wraps the password onto two lines. Narrower than the row, it is centred.
    row->addWidget(m_sheet, 1, Qt::AlignTop);
    scroll->setWidget(inner);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    connect(m_sheet, &PasswordGeneratorSheet::used, this, &GeneratorTab::copyPassword);
    connect(m_sheet, &PasswordGeneratorSheet::createItemRequested, this, &GeneratorTab::openEditor);
}

void GeneratorTab::copyPassword(const QString &password)
{
    QPointer<GeneratorTab> self(this);
    [](QPointer<GeneratorTab> tab, QString text) -> QCoro::Task<void> {
        SecretClipboard &clipboard = tab->m_providers.clipboard();
        co_await clipboard.copy(text);
        if (!tab)
            co_return;
        if (const AppLocalizations *l = AppLocalizations::of(tab))
            DrennToast::show(tab, QStringLiteral("content_copy"), l->passwordCopiedToClipboard(), 60);
    }(self, password);
}

void GeneratorTab::openEditor(const QString &password)
{
    Navigator *navigator = Navigator::of(this);
    if (!m_providers.itemEditorPage || !navigator)
        return;
    const AppProviders::ItemEditorRequest request{std::nullopt, QStringLiteral("credential"), std::nullopt, password};
    QWidget *page = m_providers.itemEditorPage(m_providers, request, navigator);
    if (!page)
        return;
    QPointer<GeneratorTab> self(this);
    navigator->push(page, [self](std::optional<QVariant>) {
        // The list reloads whatever the editor's result.
        if (self)
            self->m_providers.vaultRefresh().increment();
    });
}

void GeneratorTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, AppTheme::current().pageBackground);
    gradient.setColorAt(1, AppTheme::current().surface);
    painter.fillRect(rect(), gradient);
}
