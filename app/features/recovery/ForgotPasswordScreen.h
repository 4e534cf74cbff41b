#pragma once

#include "core/CloudProvider.h"
#include "features/recovery/ForgotPasswordModel.h"

#include <QCoroTask>
#include <QWidget>
#include <memory>

class AppProviders;
class FormErrorLine;
class SyncService;
struct CloudStores;
class PasswordFieldBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The forgot-password page above the unlock screen: a new master password with the recovery
// key, or a restore of a cloud backup with it. Its state and actions live in
// ForgotPasswordModel.
class ForgotPasswordScreen : public QWidget {
    Q_OBJECT
public:
    ForgotPasswordScreen(AppProviders &providers, std::shared_ptr<ForgotPasswordModel> model,
                         QWidget *parent = nullptr);
    ~ForgotPasswordScreen() override;

    // Installs the page on the unlock screen's link; the cloud restore uses the providers' sync
    // service and stores.
    static void install(AppProviders &providers);
    // The restore the store tiles run: the store's saved sign-in is brought back first (the
    // vault is locked, so nothing else has done it in this run), then the recovery-key restore.
    static ForgotPasswordModel::CloudRestore cloudRestore(CloudStores *stores, SyncService *sync);

    ForgotPasswordModel &model() { return *m_model; }
    PasswordFieldBox *recoveryKeyField() const { return m_recoveryKey; }
    PasswordFieldBox *newPasswordField() const { return m_newPassword; }
    PasswordFieldBox *confirmField() const { return m_confirm; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *cloudButton() const { return m_cloud; }
    QPushButton *backButton() const { return m_back; }
    QString errorText() const;
    // The store sheet's content, while it is open (screenshots and tests).
    QWidget *storeSheet() const { return m_sheet; }
    void chooseStore(CloudProvider provider);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    // The back button above the form; the logo, title and description; the recovery key and
    // the new password fields with the error line; the reset and cloud-restore buttons.
    QHBoxLayout *buildBackBar(QWidget *background);
    void addHeading(QVBoxLayout *form);
    void addFields(QVBoxLayout *form);
    void addButtons(QVBoxLayout *form);
    void refresh();
    void retranslate();
    void goBack();
    void submit();
    void showCloudRestoreModal();
    QCoro::Task<void> runSubmit();
    QCoro::Task<void> runRestore();

    AppProviders &m_providers;
    std::shared_ptr<ForgotPasswordModel> m_model;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_recoveryLabel = nullptr;
    QLabel *m_newLabel = nullptr;
    QLabel *m_confirmLabel = nullptr;
    PasswordFieldBox *m_recoveryKey = nullptr;
    PasswordFieldBox *m_newPassword = nullptr;
    PasswordFieldBox *m_confirm = nullptr;
    FormErrorLine *m_error = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_cloud = nullptr;
    QPushButton *m_back = nullptr;
    QWidget *m_sheet = nullptr;
    CloudProvider m_chosen = CloudProvider::googleDrive;
};
