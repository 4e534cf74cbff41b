/*
 * Runs the card menu's actions as coroutines that first read the stored item by id. Each coroutine
 * holds a QPointer to itself and checks it and the screen again after its awaits, because either
 * can be destroyed while a dialog, prompt or store read is pending. Share runs proveOwnership
 * first; delete asks in a dialog and, on success, runs the reload callback the screen passed in.
 */
#include "features/vault/VaultItemActions.h"

#include "core/DebugLog.h"
#include "core/sql/StorageFailure.h"
#include "features/vault/VaultItemSource.h"
#include "features/vault/VaultPayloadFacts.h"
#include "l10n/AppLocalizations.h"
#include "platform/BiometricPrompt.h"
#include "services/items/SecretClipboard.h"
#include "services/items/ShareService.h"
#include "state/AppProviders.h"
#include "ui/CallbackResult.h"
#include "ui/DrennToast.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordInputPage.h"
#include "ui/SnackBarHost.h"

#include <QWidget>
#include <nlohmann/json.hpp>

VaultItemActions::VaultItemActions(AppProviders &providers, VaultItemSource &source, QWidget *screen,
                                   std::function<void()> reload, QObject *parent)
    : QObject(parent), m_providers(providers), m_source(source), m_screen(screen), m_reload(std::move(reload))
{
    // Without a share sheet no ShareService is made, and share then returns without doing
    // anything.
    if (m_providers.shareSheet)
        m_shareService = std::make_unique<ShareService>(*m_providers.shareSheet);
}

VaultItemActions::~VaultItemActions() = default;

// The tasks are not awaited here; each action reports its own outcome through a toast or snack
// bar.
void VaultItemActions::run(const QString &action, const VaultItem &item)
{
    if (action == QLatin1String("copy"))
        copy(item);
    else if (action == QLatin1String("share"))
        share(item);
    else if (action == QLatin1String("delete"))
        deleteItem(item);
}

QCoro::Task<void> VaultItemActions::copy(VaultItem item)
{
    QPointer<VaultItemActions> self(this);
    QString secret;
    try {
        // The card holds only what it shows: the secret is read from the stored item.
        const std::optional<VaultItem> stored = co_await m_source.readItem(item.id);
        // A missing item, or any exception while reading or getting the secret, ends the copy
        // without a message; an empty secret also copies nothing.
        if (!stored)
            co_return;
        secret = co_await m_source.secretToCopy(*stored);
    } catch (const std::exception &) {
        co_return; // nothing copied, nothing said
    }
    if (!self || secret.isEmpty())
        co_return;
    // The toast comes only after the clipboard copy finishes, and only if this object and the
    // screen still exist.
    co_await m_providers.clipboard().copy(secret);
    if (!self || !m_screen)
        co_return;
    if (const AppLocalizations *l = AppLocalizations::of(m_screen))
        DrennToast::show(m_screen, QStringLiteral("content_copy"), l->passwordCopiedToClipboard(), 60);
}

QCoro::Task<bool> VaultItemActions::proveOwnership()
{
    QPointer<VaultItemActions> self(this);
    // Biometrics are tried only when a prompt exists and reports device support; a failed match or
    // an exception falls through to the master password page.
    if (BiometricPrompt *prompt = m_providers.biometricPrompt()) {
        try {
            const bool supported = co_await prompt->isDeviceSupported();
            if (supported && self && m_screen) {
                const AppLocalizations *l = AppLocalizations::of(m_screen);
                const bool matched =
                    co_await prompt->authenticate(l ? l->biometricAuthReason() : QString(), BiometricPrompt::Options{});
                if (matched)
                    co_return true;
            }
        } catch (const std::exception &) {
            // Any failure of the prompt falls back to the master password.
        }
    }
    if (!self || !m_screen)
        co_return false;
    const AppLocalizations *l = AppLocalizations::of(m_screen);
    CallbackResult<std::optional<QString>> entered;
    // CallbackResult turns the page's callback into an awaitable; a page closed with no value, or
    // an empty entry, counts as not proven and shows no error.
    PasswordInputPage::push(m_screen, l ? l->password() : QString(), l ? l->masterPasswordRequired() : QString(), false,
                            entered.callback());
    std::optional<QString> password = co_await entered;
    if (!password || password->isEmpty())
        co_return false;
    // The key hierarchy's verification writes nothing and loads nothing.
    bool matches = false;
    try {
        matches = co_await m_providers.verifyMasterPassword()(*password);
    } catch (const std::exception &) {
        matches = false;
    }
    // The entered text is overwritten and dropped once it has been checked, so it is not kept past
    // verification.
    password->fill(QChar(u'\0'));
    password.reset();
    // A verification exception counts as a mismatch and shows the same incorrect-password message.
    if (!matches && self && m_screen) {
        if (SnackBarHost *snack = SnackBarHost::of(m_screen))
            snack->show(l ? l->incorrectPasswordError() : QString());
    }
    co_return matches;
}

QCoro::Task<void> VaultItemActions::share(VaultItem item)
{
    QPointer<VaultItemActions> self(this);
    const bool proven = co_await proveOwnership();
    // Ownership is proven before the store is read, so nothing is read for a user who fails.
    if (!proven || !self || !m_screen || !m_shareService)
        co_return;
    // The card holds only what it shows: what is shared is read from the stored item.
    std::optional<VaultItem> stored;
    try {
        stored = co_await m_source.readItem(item.id);
    } catch (const std::exception &) {
        // as an item the store cannot read: nothing is shared
    }
    if (!stored || !self || !m_screen || !m_shareService)
        co_return;
    QWidget *window = m_screen->window();
    // The anchor is the screen's rectangle in window coordinates; a screen with no size falls back
    // to a 1×1 point at the window's centre, e.g. (200, 400) in a 400×800 window.
    QRect anchor(m_screen->mapTo(window, QPoint(0, 0)), m_screen->size());
    if (m_screen->size().isEmpty())
        anchor = QRect(window->width() / 2, window->height() / 2, 1, 1);
    const AppLocalizations *l = AppLocalizations::of(m_screen);
    if (!l)
        co_return;
    AuthNotifier *auth = &m_providers.auth();
    // The callbacks hold a QPointer, so a notifier destroyed while the sheet is open is skipped;
    // ignoreLifecycle is set when the sheet opens and cleared when it closes.
    QPointer<AuthNotifier> authGuard(auth);
    // Named before the await: GCC 12 destroys a lambda temporary of an awaited call twice.
    std::function<void()> onShareSheetClosed = [authGuard] {
        if (authGuard)
            authGuard->ignoreLifecycle = false;
    };
    std::function<void()> onShareSheetOpened = [authGuard] {
        if (authGuard)
            authGuard->ignoreLifecycle = true;
    };
    co_await m_shareService->shareVaultItem(*stored, *l, std::move(onShareSheetClosed), std::move(onShareSheetOpened),
                                            anchor);
}

QCoro::Task<void> VaultItemActions::deleteItem(VaultItem item)
{
    QPointer<VaultItemActions> self(this);
    if (!m_screen)
        co_return;
    OverlayHost *overlay = OverlayHost::of(m_screen);
    const AppLocalizations *l = AppLocalizations::of(m_screen);
    if (!overlay || !l)
        co_return;
    QPointer<SnackBarHost> snack(SnackBarHost::of(m_screen));
    CallbackResult<std::optional<QVariant>> answer;
    // Only an answer that is present and converts to true goes on; cancelling or dismissing the
    // dialog keeps the item.
    overlay->showDialog(l->deleteItem(), l->deleteConfirmation(),
                        {{l->cancel(), false, false}, {l->delete_(), true, false, true}}, answer.callback());
    const std::optional<QVariant> confirmed = co_await answer;
    if (!confirmed || !confirmed->toBool())
        co_return;
    bool deleted = true;
    bool writeFailed = false;
    QString failure;
    try {
        co_await m_source.deleteItem(item.id);
    } catch (const std::exception &error) {
        deleted = false;
        // A storage write failure gets its own message; any other exception shows the generic
        // error with the exception text appended.
        writeFailed = StorageFailure::isWriteFailure(error);
        failure = QString::fromUtf8(error.what());
    }
    if (!self || !m_screen)
        co_return;
    if (!deleted) {
        // A failed delete is said; the card stays because the item does.
        DebugLog::write(QStringLiteral("VaultScreen: delete failed: ") + failure);
        if (snack)
            snack->show(writeFailed ? l->storageWriteFailed() : l->error() + QStringLiteral(": ") + failure,
                        SnackBar::Tone::error);
        co_return;
    }
    // On success the confirmation is shown and then the reload callback runs, if one was given.
    if (snack)
        snack->show(l->itemDeleted());
    if (m_reload)
        m_reload();
}
