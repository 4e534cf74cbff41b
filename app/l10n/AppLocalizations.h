#pragma once

// Interim English-only catalogue with the interface of the generated one.

#include <QList>
#include <QLocale>
#include <QString>
#include <memory>

class QWidget;

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    static const AppLocalizations *of(const QWidget *context);
    static bool isSupportedLanguageCode(const QString &code);

    QString vault() const { return QStringLiteral("Vault"); }
    QString generator() const { return QStringLiteral("Generator"); }
    QString settings() const { return QStringLiteral("Settings"); }
    QString cancel() const { return QStringLiteral("Cancel"); }
    QString copy() const { return QStringLiteral("Copy"); }
    QString delete_() const { return QStringLiteral("Delete"); }
    QString language() const { return QStringLiteral("Language"); }
    QString themeTitle() const { return QStringLiteral("Theme"); }
    QString uiShowPassword() const { return QStringLiteral("Show password"); }
    QString uiHidePassword() const { return QStringLiteral("Hide password"); }
    QString password() const { return QStringLiteral("Password"); }
    QString incorrectPasswordError() const { return QStringLiteral("Incorrect password"); }
    QString emptyPasswordError() const { return QStringLiteral("Password cannot be empty"); }
    QString passwordsDoNotMatchError() const { return QStringLiteral("Passwords do not match"); }
    QString passwordCopiedToClipboard() const { return QStringLiteral("Password copied to clipboard (clears in 60s)"); }
    QString biometricAuthReason() const { return QStringLiteral("Authenticate to enable biometric login"); }
    QString biometricFailedOrCancelled() const { return QStringLiteral("Biometric authentication failed or cancelled"); }
    QString masterPasswordRequired() const { return QStringLiteral("Master Password is required to unlock"); }
    QString restoreFromCloud() const { return QStringLiteral("Restore from Cloud Backup"); }
    QString deleteItem() const { return QStringLiteral("Delete Item"); }
    QString deleteConfirmation() const { return QStringLiteral("Are you sure you want to delete this item? This action cannot be undone."); }
    QString itemDeleted() const { return QStringLiteral("Item deleted"); }
    QString tag() const { return QStringLiteral("Tag"); }
    QString general() const { return QStringLiteral("General"); }
    QString personal() const { return QStringLiteral("Personal"); }
    QString work() const { return QStringLiteral("Work"); }
    QString finance() const { return QStringLiteral("Finance"); }
    QString createMasterPassword() const { return QStringLiteral("Create Master Password"); }
    QString masterPassword() const { return QStringLiteral("Master Password"); }
    QString confirmMasterPassword() const { return QStringLiteral("Confirm Master Password"); }
    QString createVaultButton() const { return QStringLiteral("CREATE VAULT"); }
    QString unlockVaultButton() const { return QStringLiteral("UNLOCK VAULT"); }
    QString biometricLogin() const { return QStringLiteral("BIOMETRIC LOGIN"); }
    QString forgotMasterPassword() const { return QStringLiteral("Forgot Master Password?"); }
    QString recoveryWarning() const { return QStringLiteral("If you lose your Master Password, your vault cannot be recovered."); }
    QString passwordStrengthWeak() const { return QStringLiteral("Weak"); }
    QString passwordStrengthFair() const { return QStringLiteral("Fair"); }
    QString passwordStrengthGood() const { return QStringLiteral("Good"); }
    QString passwordStrengthStrong() const { return QStringLiteral("Strong"); }
    QString weakMasterPasswordTitle() const { return QStringLiteral("Weak master password"); }
    QString weakMasterPasswordMessage() const { return QStringLiteral("This password is easy to guess. Anyone who gets hold of your backup file could try passwords offline. A phrase of 3-4 unrelated words with a number is strong and easy to remember."); }
    QString chooseStrongerPassword() const { return QStringLiteral("Choose another"); }
    QString useAnyway() const { return QStringLiteral("Use anyway"); }
    QString recoverVault() const { return QStringLiteral("Recover Vault"); }
    QString recoverVaultDescription() const { return QStringLiteral("Enter your 16-character Recovery Key to reset your Master Password."); }
    QString recoveryKey() const { return QStringLiteral("Recovery Key"); }
    QString newMasterPassword() const { return QStringLiteral("New Master Password"); }
    QString confirmNewPassword() const { return QStringLiteral("Confirm New Password"); }
    QString resetPassword() const { return QStringLiteral("RESET PASSWORD"); }
    QString invalidRecoveryKey() const { return QStringLiteral("Invalid Recovery Key"); }
    QString selectCloudProvider() const { return QStringLiteral("Select Cloud Provider"); }
    QString forgotPasswordCloudRestoreDescription() const { return QStringLiteral("Your cloud backup will be decrypted with your recovery key and restored with your new password."); }
    QString fillInAllFields() const { return QStringLiteral("Please fill in all fields"); }
    QString newPasswordsDoNotMatch() const { return QStringLiteral("New passwords do not match"); }
    QString forgotPasswordRestoreSuccess(qint64 a) const { return QString(QStringLiteral("Vault restored successfully (") + QString::number(a) + QStringLiteral(" items)")); }
    QString restoreFailed(const QString & a) const { return QString(QStringLiteral("Restore failed: ") + a + QStringLiteral("")); }
    QString yourRecoveryKey() const { return QStringLiteral("Your Recovery Key"); }
    QString recoveryKeyDescription() const { return QStringLiteral("This is the ONLY way to recover your vault if you forget your Master Password. Please write it down and keep it in a safe place."); }
    QString tapToReveal() const { return QStringLiteral("Tap to reveal"); }
    QString copyToClipboard() const { return QStringLiteral("COPY TO CLIPBOARD"); }
    QString recoveryKeyCopied() const { return QStringLiteral("Recovery key copied to clipboard (clears in 60s)"); }
    QString iHaveSavedItSecurely() const { return QStringLiteral("I HAVE SAVED IT SECURELY"); }
    QString viewRecoveryKeyFirst() const { return QStringLiteral("Please view and note down the recovery key first"); }
    QString confirmRecoveryKeyTitle() const { return QStringLiteral("Did you save your Recovery Key?"); }
    QString confirmRecoveryKeyMessage() const { return QStringLiteral("Are you sure you saved your Recovery Key? You will not be able to see it again, and it is the only way to access your account if you forget your password."); }
    QString iHaveSavedIt() const { return QStringLiteral("I saved it, continue"); }
    QString showMeAgain() const { return QStringLiteral("Show me again"); }
    QString onboardingTitle1() const { return QStringLiteral("Your Data Belongs Only to You"); }
    QString onboardingSubtitle1() const { return QStringLiteral("Drennvale works without servers. All your passwords are stored on your device, encrypted with military-grade AES-256. Even we cannot see your data."); }
    QString onboardingTitle2() const { return QStringLiteral("Control Is in Your Cloud"); }
    QString onboardingSubtitle2() const { return QStringLiteral("Do not entrust your passwords to third-party servers. Securely sync your vault directly with your preferred cloud storage account."); }
    QString onboardingTitle3() const { return QStringLiteral("Log In with One Tap"); }
    QString onboardingSubtitle3() const { return QStringLiteral("No need to remember passwords while browsing apps and websites. Drennvale fills them in securely for you."); }
    QString onboardingTitle4() const { return QStringLiteral("Lock Your Vault"); }
    QString onboardingSubtitle4() const { return QStringLiteral("Access your vault instantly with Face ID, Touch ID, or your device passcode. Just set a single Master Password to get started."); }
    QString skip() const { return QStringLiteral("Skip"); }
    QString next() const { return QStringLiteral("Next"); }
    QString createMyVault() const { return QStringLiteral("Create My Vault"); }
    QString searchVault() const { return QStringLiteral("Search vault..."); }
    QString uiFilterAndSort() const { return QStringLiteral("Filter and sort"); }
    QString sortBy() const { return QStringLiteral("Sort By"); }
    QString titleAsc() const { return QStringLiteral("Title (A to Z)"); }
    QString titleDesc() const { return QStringLiteral("Title (Z to A)"); }
    QString allItems() const { return QStringLiteral("All Items"); }
    QString noItems(const QString & a) const { return QString(QStringLiteral("No ") + a + QStringLiteral(" items")); }
    QString uiNoSearchResults() const { return QStringLiteral("No items match your search"); }
    QString yourVaultIsEmpty() const { return QStringLiteral("Your vault is empty"); }
    QString uiVaultLoadError() const { return QStringLiteral("Your vault could not be loaded. Please try again."); }
    QString pairingRetry() const { return QStringLiteral("Try Again"); }
    QString vaultHealthTooltip() const { return QStringLiteral("Vault Health Report"); }
    QString passkeyBadgeLabel() const { return QStringLiteral("Passkey"); }
    QString share() const { return QStringLiteral("Share"); }
    QString addItem() const { return QStringLiteral("Add Item"); }
    QString editItem() const { return QStringLiteral("Edit Item"); }
    QString titleLabel() const { return QStringLiteral("Title"); }
    QString titleHint() const { return QStringLiteral("e.g. Google Account, Visa Card"); }
    QString saveItem() const { return QStringLiteral("Save Item"); }
    QString updateItem() const { return QStringLiteral("Update Item"); }
    QString chooseColor() const { return QStringLiteral("Choose a Color"); }
    QString generate() const { return QStringLiteral("GENERATE"); }
    QString pinOptional() const { return QStringLiteral("PIN (Optional)"); }
    QString dateOfExpiry() const { return QStringLiteral("Date of Expiry"); }
    QString addItemTotpSeedHint() const { return QStringLiteral("Base32 key or otpauth:// link"); }
    QString addItemCustomFields() const { return QStringLiteral("Custom Fields"); }
    QString addItemAddField() const { return QStringLiteral("Add New Field"); }
    QString addItemCustomFieldNameHint() const { return QStringLiteral("Field name (e.g. IBAN)"); }
    QString addItemCustomFieldValueHint() const { return QStringLiteral("Value"); }
    QString passwordHistory() const { return QStringLiteral("Password History"); }
    QString addItemPasswordHistoryDescription() const { return QStringLiteral("Your previous passwords, listed from newest to oldest."); }
    QString noPasswordHistory() const { return QStringLiteral("No previous passwords recorded."); }
    QString passwordChangedOn(const QString & a) const { return QString(QStringLiteral("Changed on ") + a + QStringLiteral("")); }
    QString lastUpdated(const QString & a) const { return QString(QStringLiteral("Last updated: ") + a + QStringLiteral("")); }
    QString createdDate(const QString & a) const { return QString(QStringLiteral("Created: ") + a + QStringLiteral("")); }
    QString titleRequired() const { return QStringLiteral("Title is required."); }
    QString usernamePasswordRequired() const { return QStringLiteral("Username and Password are required."); }
    QString creditCardRequired() const { return QStringLiteral("Cardholder, Number, Expiry, and CVV are required."); }
    QString identityRequired() const { return QStringLiteral("Full Name, ID Number, and DOB are required."); }
    QString ui2ItemLoadFailed() const { return QStringLiteral("This item could not be decrypted. To protect your data, it cannot be saved from this screen."); }
    QString ui2ItemSaveFailed() const { return QStringLiteral("Could not save the item. Please try again."); }
    QString passkeyCreatedSuccess() const { return QStringLiteral("FIDO2 Passkey generated and bound to domain."); }
    QString passkeyDomainRequired() const { return QStringLiteral("Please enter a website URL or domain before generating a Passkey."); }
    QString category() const { return QStringLiteral("Category"); }
    QString usernameEmail() const { return QStringLiteral("Username / Email"); }
    QString websiteUrlApp() const { return QStringLiteral("Website URL / App"); }
    QString notes() const { return QStringLiteral("Notes"); }
    QString cardholderName() const { return QStringLiteral("Cardholder Name"); }
    QString cardNumber() const { return QStringLiteral("Card Number"); }
    QString expiryMMYY() const { return QStringLiteral("Expiry (MM/YY)"); }
    QString cvv() const { return QStringLiteral("CVV"); }
    QString fullName() const { return QStringLiteral("Full Name"); }
    QString identityPassportNo() const { return QStringLiteral("Identity / Passport No"); }
    QString dateOfBirth() const { return QStringLiteral("Date of Birth"); }
    QString dateOfIssue() const { return QStringLiteral("Date of Issue"); }
    QString passkeySectionTitle() const { return QStringLiteral("Passkey (FIDO2 / WebAuthn)"); }
    QString passkeySectionSubtitle() const { return QStringLiteral("Passwordless cryptographic login key (Ed25519 / COSE -8) protected against phishing."); }
    QString passkeyCreateButton() const { return QStringLiteral("Generate FIDO2 Passkey"); }
    QString passkeyRelyingParty() const { return QStringLiteral("Relying Party (Domain)"); }
    QString passkeyCredentialId() const { return QStringLiteral("Credential ID"); }
    QString passkeySignCount() const { return QStringLiteral("Signature Counter"); }
    QString passkeyTestSignButton() const { return QStringLiteral("Verify Passkey Signature"); }
    QString passkeyTestSignSuccess() const { return QStringLiteral("WebAuthn assertion signed & verified cryptographically!"); }
    QString passkeyRemoveButton() const { return QStringLiteral("Remove Passkey"); }
    QString vaultHealthTitle() const { return QStringLiteral("Vault Health & Breach Shield"); }
    QString vaultHealthSubtitle(qint64 a) const { return QString(QStringLiteral("") + QString::number(a) + QStringLiteral(" passwords analyzed locally with zero-knowledge")); }
    QString vaultHealthWeak() const { return QStringLiteral("Weak"); }
    QString vaultHealthReused() const { return QStringLiteral("Reused"); }
    QString vaultHealthOld() const { return QStringLiteral("Old (>1 Yr)"); }
    QString vaultHealthBreachCheckTitle() const { return QStringLiteral("Dark Web Breach Check (k-Anonymity)"); }
    QString vaultHealthBreachCheckDesc() const { return QStringLiteral("Your passwords never leave your device; only the first 5 characters of the SHA-1 hash are queried."); }
    QString vaultHealthStartScan() const { return QStringLiteral("Start Breach Scan"); }
    QString vaultHealthScanning() const { return QStringLiteral("Scanning..."); }
    QString vaultHealthRescan(qint64 a) const { return QString(QStringLiteral("Rescan (") + QString::number(a) + QStringLiteral(" Breached)")); }
    QString vaultHealthBreachedSection() const { return QStringLiteral("🚨 Breached Passwords"); }
    QString vaultHealthBreachedBadge(qint64 a) const { return QString(QStringLiteral("Leaked ") + QString::number(a) + QStringLiteral("x")); }
    QString vaultHealthWeakSection() const { return QStringLiteral("Weak Passwords"); }
    QString vaultHealthReusedSection() const { return QStringLiteral("Reused Passwords"); }
    QString vaultHealthReusedBadge() const { return QStringLiteral("Reused"); }
    QString vaultHealthOldSection() const { return QStringLiteral("Old Passwords (>1 Year)"); }
    QString vaultHealthOldBadge() const { return QStringLiteral("1+ Year"); }
    QString vaultHealthAllGood() const { return QStringLiteral("Awesome! All passwords in your vault are strong and unique."); }
    QString generatePassword() const { return QStringLiteral("Generate Password"); }
    QString length(const QString & a) const { return QString(QStringLiteral("Length: ") + a + QStringLiteral("")); }
    QString uppercaseLetters() const { return QStringLiteral("Uppercase Letters"); }
    QString numbers() const { return QStringLiteral("Numbers"); }
    QString symbols() const { return QStringLiteral("Symbols"); }
    QString usePassword() const { return QStringLiteral("Use Password"); }
    QString createItemWithPassword() const { return QStringLiteral("Create Item with this Password"); }
    QString selectTemplate() const { return QStringLiteral("Select Template"); }
    QString searchTemplates() const { return QStringLiteral("Search templates..."); }
    QString templatesTitle() const { return QStringLiteral("Templates"); }
    QString manualEntry() const { return QStringLiteral("Manual Entry"); }
    QString error() const { return QStringLiteral("Error"); }
    QString selectCategory() const { return QStringLiteral("Select Category"); }
    QString settingsTitle() const { return QStringLiteral("Settings"); }
    QString generalSection() const { return QStringLiteral("General"); }
    QString themeSystem() const { return QStringLiteral("System"); }
    QString themeLight() const { return QStringLiteral("Light"); }
    QString themeDark() const { return QStringLiteral("Dark"); }
    QString securitySection() const { return QStringLiteral("Security"); }
    QString cloudSyncSection() const { return QStringLiteral("Cloud Sync"); }
    QString backupAndRestoreSection() const { return QStringLiteral("Backup and Restore"); }
    QString aboutSection() const { return QStringLiteral("About"); }
    QString drennvaleVersion() const { return QStringLiteral("Drennvale Version"); }
    QString lockVaultImmediately() const { return QStringLiteral("Lock Vault Immediately"); }
    QString biometricUnlock() const { return QStringLiteral("Biometric Unlock"); }
    QString unlockWithTouchIdMac() const { return QStringLiteral("Unlock vault with Touch ID"); }
    QString autoLockTitle() const { return QStringLiteral("Auto-lock"); }
    QString autoLockAfterMinutes(qint64 a) const { return QString(QStringLiteral("After ") + QString::number(a) + QStringLiteral(" min of inactivity")); }
    QString autoLockNever() const { return QStringLiteral("Never (only when leaving the app)"); }
    QString biometricsNotSupported() const { return QStringLiteral("Biometric authentication is not supported or not set on your device."); }
    QString settingsEnrollBiometricsPrompt() const { return QStringLiteral("Please add a fingerprint or face recognition in your device settings."); }
    QString ui2BiometricEnabled() const { return QStringLiteral("Biometric unlock is on"); }
    QString ui2BiometricDisabled() const { return QStringLiteral("Biometric unlock is off"); }
    QString ui2BiometricEnableFailed() const { return QStringLiteral("Could not turn on biometric unlock. Please try again."); }
    QString googleDriveSyncTitle() const { return QStringLiteral("Google Drive Sync"); }
    QString googleDriveSyncDescription() const { return QStringLiteral("Sync your vault with your Google Drive"); }
    QString signInWithGoogle() const { return QStringLiteral("Sign in with Google"); }
    QString oneDriveSyncTitle() const { return QStringLiteral("Microsoft OneDrive Sync"); }
    QString oneDriveSyncDescription() const { return QStringLiteral("Sync your vault with your Microsoft OneDrive"); }
    QString signInWithOneDrive() const { return QStringLiteral("Sign in with OneDrive"); }
    QString iCloudSyncTitle() const { return QStringLiteral("Apple iCloud Drive Sync"); }
    QString iCloudSyncDescription() const { return QStringLiteral("Sync your vault with your Apple iCloud Drive"); }
    QString signInWithICloud() const { return QStringLiteral("Connect iCloud Drive"); }
    QString iCloudPlatformWarning() const { return QStringLiteral("Note: Backups on iCloud Drive are accessible across all your Apple devices (iPhone, iPad, and Mac). If you also use non-Apple devices, Google Drive or OneDrive is recommended."); }
    QString connectedAs(const QString & a) const { return QString(QStringLiteral("Connected as ") + a + QStringLiteral("")); }
    QString signOut() const { return QStringLiteral("Sign out"); }
    QString backupToCloud() const { return QStringLiteral("Back up"); }
    QString syncInProgress() const { return QStringLiteral("Working..."); }
    QString backupInProgress() const { return QStringLiteral("Backing up..."); }
    QString restoreInProgress() const { return QStringLiteral("Restoring..."); }
    QString cloudProviderAlreadyConnected(const QString & a) const { return QString(QStringLiteral("") + a + QStringLiteral(" is already connected. Sign out of it first to switch cloud providers.")); }
    QString ui2CloudDisconnected(const QString & a) const { return QString(QStringLiteral("Signed out of ") + a + QStringLiteral("")); }
    QString syncFailed() const { return QStringLiteral("Google Drive error"); }
    QString oneDriveSyncFailed() const { return QStringLiteral("OneDrive error"); }
    QString iCloudSyncFailed() const { return QStringLiteral("iCloud Drive error"); }
    QString settingsCloudErrorNetwork() const { return QStringLiteral("Could not connect to the network. Please check your internet connection and try again."); }
    QString settingsCloudErrorInsufficientScope() const { return QStringLiteral("Google Drive permission is insufficient. Please tap \"Sign out\", reconnect, and tick the Google Drive permission checkbox."); }
    QString settingsCloudErrorDeveloperError10() const { return QStringLiteral("Google sign-in failed (Developer Error 10). The \"App signing SHA-1\" fingerprint from Google Play Console must be added to the OAuth client in Google Cloud Console."); }
    QString settingsCloudErrorSignIn12500() const { return QStringLiteral("Google sign-in failed (Error 12500). Check the OAuth consent screen configuration in Google Cloud Console."); }
    QString settingsCloudErrorAccessDenied() const { return QStringLiteral("Access denied (403). This Google account may not be added as a test user in Google Cloud Console."); }
    QString backupSuccess(qint64 a) const { return QString(QStringLiteral("Backup successful (") + QString::number(a) + QStringLiteral(" items)")); }
    QString backupFailed() const { return QStringLiteral("Backup failed"); }
    QString cloudBackupForeignTitle() const { return QStringLiteral("Backup belongs to another vault"); }
    QString cloudBackupForeignMessage() const { return QStringLiteral("The backup in your cloud was created by a different Drennvale vault, so it can't be combined with this device. Backing up now will replace it, and its items will no longer be in the cloud. To keep them, restore that backup first. Continue?"); }
    QString overwriteAndContinue() const { return QStringLiteral("Overwrite and continue"); }
    QString settingsLegacyBackupTitle() const { return QStringLiteral("Old backup format"); }
    QString settingsLegacyBackupOverwriteMessage() const { return QStringLiteral("The cloud contains a backup created with the old encryption system, which can't be read anymore. Creating a new backup will overwrite it. Continue?"); }
    QString restoreSuccess(qint64 a) const { return QString(QStringLiteral("Vault restored successfully (") + QString::number(a) + QStringLiteral(" items)")); }
    QString noCloudBackupFoundProvider(const QString & a) const { return QString(QStringLiteral("No backup found on ") + a + QStringLiteral("")); }
    QString settingsBackupPasswordMessage() const { return QStringLiteral("Enter the master password you used when creating this backup:"); }
    QString backupPasswordLabel() const { return QStringLiteral("Backup Password"); }
    QString settingsCurrentMasterPasswordTitle() const { return QStringLiteral("Current Master Password"); }
    QString settingsCurrentMasterPasswordMessage() const { return QStringLiteral("Enter this device's current master password. Your vault will stay encrypted with this password:"); }
    QString settingsRestoreCancelled() const { return QStringLiteral("Restore cancelled"); }
    QString settingsRestoreCancelledNoLocalPassword() const { return QStringLiteral("Restore cancelled - no local password entered"); }
    QString settingsWrongBackupPassword() const { return QStringLiteral("Wrong backup password. Please enter the password you used when creating the backup."); }
    QString settingsLegacyBackupUnreadable() const { return QStringLiteral("The cloud backup was created with the old encryption system and can no longer be read. Please create a new backup first."); }
    QString settingsCloudBackupCorrupt() const { return QStringLiteral("The cloud backup is in an old format or corrupted. Please create a new backup."); }
    QString exportVault() const { return QStringLiteral("Export Vault"); }
    QString createEncryptedBackup() const { return QStringLiteral("Create an encrypted backup file"); }
    QString createBackupPasswordDescription() const { return QStringLiteral("Enter a strong password to encrypt your backup file. You will need this password when importing."); }
    QString emptyVaultExportWarning() const { return QStringLiteral("The vault is empty. There is nothing to export."); }
    QString exportSuccess() const { return QStringLiteral("Vault exported successfully"); }
    QString exportFailed() const { return QStringLiteral("Vault export failed"); }
    QString importVault() const { return QStringLiteral("Import Vault"); }
    QString restoreFromEncryptedBackup() const { return QStringLiteral("Restore from an encrypted backup"); }
    QString settingsImportPickerTitle() const { return QStringLiteral("Drennvale Backup"); }
    QString enterImportPasswordDescription() const { return QStringLiteral("Enter the password you used to encrypt this backup."); }
    QString importSuccess() const { return QStringLiteral("Vault imported successfully"); }
    QString importFailed() const { return QStringLiteral("Import failed. Incorrect password or file."); }
    QString localBridgeTitle() const { return QStringLiteral("Local Browser Bridge (Zero-Cloud / iCloud)"); }
    QString localBridgeSubtitle(qint64 a) const { return QString(QStringLiteral("Pair the browser extension directly with your desktop vault (127.0.0.1:") + QString::number(a) + QStringLiteral(") without cloud.")); }
    QString localBridgePinTitle() const { return QStringLiteral("Bridge Pairing PIN"); }
    QString localBridgePinCopied() const { return QStringLiteral("PIN copied to clipboard"); }
    QString localBridgeRegeneratePin() const { return QStringLiteral("Regenerate PIN"); }
    QString settingsContinue() const { return QStringLiteral("Continue"); }
    QString ui2ConfirmPassword() const { return QStringLiteral("Confirm password"); }
    QString field_email() const { return QStringLiteral("Email"); }
    QString field_password() const { return QStringLiteral("Password"); }
    QString field_username() const { return QStringLiteral("Username"); }
    QString field_recovery_email() const { return QStringLiteral("Recovery Email"); }
    QString field_recovery_key() const { return QStringLiteral("Recovery Key"); }
    QString field_apple_id() const { return QStringLiteral("Apple ID"); }
    QString field_email_or_phone() const { return QStringLiteral("Email or Phone"); }
    QString field_pin() const { return QStringLiteral("PIN"); }
    QString field_personal_access_token() const { return QStringLiteral("Personal Access Token"); }
    QString field_account_id() const { return QStringLiteral("Account ID"); }
    QString field_iam_user() const { return QStringLiteral("IAM User"); }
    QString field_workspace_url() const { return QStringLiteral("Workspace URL"); }
    QString field_recovery_code() const { return QStringLiteral("Recovery Code"); }
    QString field_backup_codes() const { return QStringLiteral("Backup Codes"); }
    QString field_phone() const { return QStringLiteral("Phone"); }
    QString field_email_or_username() const { return QStringLiteral("Email or Username"); }
    QString field_store_url() const { return QStringLiteral("Store URL"); }
    QString field_secret_key() const { return QStringLiteral("Secret Key"); }
    QString field_recovery_phrase() const { return QStringLiteral("Recovery Phrase"); }
    QString field_api_key() const { return QStringLiteral("API Key"); }
    QString field_host_key() const { return QStringLiteral("Host Key"); }
    QString field_security_token() const { return QStringLiteral("Security Token"); }
    QString field_url() const { return QStringLiteral("URL"); }
    QString field_access_key_id() const { return QStringLiteral("Access Key ID"); }
    QString field_secret_access_key() const { return QStringLiteral("Secret Access Key"); }
    QString field_project_id() const { return QStringLiteral("Project ID"); }
    QString field_tenant_id() const { return QStringLiteral("Tenant ID"); }
    QString field_connection_string() const { return QStringLiteral("Connection String"); }
    QString field_anon_key() const { return QStringLiteral("Anon Key"); }
    QString field_email_or_member_num() const { return QStringLiteral("Email or Member Number"); }
    QString field_cashtag() const { return QStringLiteral("Cashtag"); }
    QString field_trading_password() const { return QStringLiteral("Trading Password"); }
    QString field_customer_pin() const { return QStringLiteral("Customer PIN"); }
    QString field_support_pin() const { return QStringLiteral("Support PIN"); }
    QString field_parental_pin() const { return QStringLiteral("Parental PIN"); }
    QString field_card_cvc() const { return QStringLiteral("Card CVC"); }
    QString field_api_token() const { return QStringLiteral("API Token"); }
    QString field_database_name() const { return QStringLiteral("Database Name"); }
    QString field_phone_or_email() const { return QStringLiteral("Phone or Email"); }
    QString field_username_or_email() const { return QStringLiteral("Username or Email"); }
    QString field_totp_seed() const { return QStringLiteral("Two-Factor Authentication (TOTP)"); }
    QString field_notes() const { return QStringLiteral("Notes"); }
    QString field_login_identifier() const { return QStringLiteral("Username / Email / Phone"); }
    QString field_network() const { return QStringLiteral("Network"); }
    QString field_cardholder_name() const { return QStringLiteral("Cardholder Name"); }
    QString field_card_number() const { return QStringLiteral("Card Number"); }
    QString field_cvv() const { return QStringLiteral("CVV"); }
    QString field_id_number() const { return QStringLiteral("ID / Passport Number"); }
    QString field_date_of_birth() const { return QStringLiteral("Date of Birth"); }
    QString field_note() const { return QStringLiteral("Note"); }
    QString field_fullName() const { return QStringLiteral("Full Name"); }
    QString field_licenseNo() const { return QStringLiteral("License Number"); }
    QString field_licenseClass() const { return QStringLiteral("License Class"); }
    QString field_issueDate() const { return QStringLiteral("Issue Date"); }
    QString field_expiryDate() const { return QStringLiteral("Expiry Date"); }
    QString field_passportNo() const { return QStringLiteral("Passport Number"); }
    QString field_nationality() const { return QStringLiteral("Nationality"); }
    QString field_plate() const { return QStringLiteral("Plate"); }
    QString field_chassisNo() const { return QStringLiteral("Chassis Number"); }
    QString field_kaskoPolicyNo() const { return QStringLiteral("Comprehensive Policy Number"); }
    QString field_brandModel() const { return QStringLiteral("Brand / Model"); }
    QString field_bankName() const { return QStringLiteral("Bank Name"); }
    QString field_iban() const { return QStringLiteral("IBAN"); }
    QString field_accountNo() const { return QStringLiteral("Account Number"); }
    QString field_branch() const { return QStringLiteral("Branch"); }
    QString field_accountPassword() const { return QStringLiteral("Internet Banking Password"); }
    QString field_walletName() const { return QStringLiteral("Wallet Name"); }
    QString field_walletAddress() const { return QStringLiteral("Wallet Address"); }
    QString field_privateKey() const { return QStringLiteral("Private Key"); }
    QString field_seedPhrase() const { return QStringLiteral("Seed Phrase"); }
    QString field_institution() const { return QStringLiteral("Institution"); }
    QString field_fundCode() const { return QStringLiteral("Fund Code"); }
    QString field_loginPassword() const { return QStringLiteral("Login Password"); }
    QString field_emailAddress() const { return QStringLiteral("Email Address"); }
    QString field_recoveryEmail() const { return QStringLiteral("Recovery Email"); }
    QString field_host() const { return QStringLiteral("Host"); }
    QString field_port() const { return QStringLiteral("Port"); }
    QString field_dbName() const { return QStringLiteral("Database Name"); }
    QString field_serverAddress() const { return QStringLiteral("Server Address / IP"); }
    QString field_sshKey() const { return QStringLiteral("SSH Key"); }
    QString field_provider() const { return QStringLiteral("Provider"); }
    QString field_domain() const { return QStringLiteral("Domain"); }
    QString field_controlPanelUrl() const { return QStringLiteral("Control Panel URL"); }
    QString field_softwareName() const { return QStringLiteral("Software Name"); }
    QString field_licenseKey() const { return QStringLiteral("License Key"); }
    QString field_purchaseDate() const { return QStringLiteral("Purchase Date"); }
    QString field_ssid() const { return QStringLiteral("Network Name (SSID)"); }
    QString field_security() const { return QStringLiteral("Security Type (WPA2/WPA3)"); }
    QString category_credential() const { return QStringLiteral("Login"); }
    QString category_creditCard() const { return QStringLiteral("Credit Card"); }
    QString category_identity() const { return QStringLiteral("Identity"); }
    QString category_secureNote() const { return QStringLiteral("Secure Note"); }
    QString category_driverLicense() const { return QStringLiteral("Driver's License"); }
    QString category_passport() const { return QStringLiteral("Passport"); }
    QString category_vehicle() const { return QStringLiteral("Vehicle"); }
    QString category_bankAccount() const { return QStringLiteral("Bank Account"); }
    QString category_cryptoWallet() const { return QStringLiteral("Crypto Wallet"); }
    QString category_investmentFund() const { return QStringLiteral("Investment Fund"); }
    QString category_emailAccount() const { return QStringLiteral("Email Account"); }
    QString category_database() const { return QStringLiteral("Database"); }
    QString category_server() const { return QStringLiteral("Server"); }
    QString category_webHosting() const { return QStringLiteral("Web Hosting"); }
    QString category_softwareLicense() const { return QStringLiteral("Software License"); }
    QString category_wifiPassword() const { return QStringLiteral("Wi-Fi Password"); }
    QString category_social() const { return QStringLiteral("Social"); }
    QString category_ecommerce() const { return QStringLiteral("E-Commerce"); }
    QString category_finance() const { return QStringLiteral("Finance"); }
    QString category_productivity() const { return QStringLiteral("Productivity"); }
    QString category_development() const { return QStringLiteral("Development"); }
    QString category_gaming() const { return QStringLiteral("Gaming"); }
    QString category_entertainment() const { return QStringLiteral("Entertainment"); }
    QString category_travel() const { return QStringLiteral("Travel"); }
    QString category_education() const { return QStringLiteral("Education"); }
    QString category_network() const { return QStringLiteral("Network"); }
    QString category_other() const { return QStringLiteral("Other"); }
    QString group_basic() const { return QStringLiteral("Basic"); }
    QString group_finance() const { return QStringLiteral("Finance"); }
    QString group_network() const { return QStringLiteral("Network & IT"); }
};

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);
