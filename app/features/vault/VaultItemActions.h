#pragma once

#include "models/VaultItem.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AppProviders;
class ShareService;
class VaultItemSource;
class QWidget;

// The three actions on a vault card: copy the item's secret, share it as text after the
// owner has proved again who they are, and delete it after a confirmation.
class VaultItemActions : public QObject {
    Q_OBJECT
public:
    VaultItemActions(AppProviders &providers, VaultItemSource &source, QWidget *screen, std::function<void()> reload,
                     QObject *parent = nullptr);
    ~VaultItemActions() override;

    // "copy", "share" or "delete"; any other value does nothing.
    void run(const QString &action, const VaultItem &item);

    QCoro::Task<void> copy(VaultItem item);
    QCoro::Task<void> share(VaultItem item);
    QCoro::Task<void> deleteItem(VaultItem item);

private:
    // True once the user proved ownership: biometrics first, else the master password page.
    QCoro::Task<bool> proveOwnership();

    AppProviders &m_providers;
    VaultItemSource &m_source;
    QPointer<QWidget> m_screen;
    std::function<void()> m_reload;
    std::unique_ptr<ShareService> m_shareService;
};
