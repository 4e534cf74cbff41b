#pragma once

#include "DrennvaleApp.h"
#include "features/editor/AddItemScreen.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "ui/Navigator.h"

#include <QTest>
#include <memory>

// The whole shell over fakes: providers, root view in a sized window, ready to be driven.
struct ShellFixture {
    FakeVaultAccess vault;
    FakeShellSettings settings;
    InMemoryPreferences preferences;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock;
    QString deviceLocale = QStringLiteral("en_US");
    // The breach-check range service the health report asks (a loopback fake, or none).
    QUrl breachRangeUrl;
    // The master-password check of the share prompt (none: the prompt never matches).
    AppProviders::PasswordCheck verifyMasterPassword;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<DrennvaleApp> root;

    // Builds and shows the root view and, unless told not to, waits for the first check.
    void start(bool firstLaunch, QSize size = QSize(900, 700), bool waitForFirstCheck = true)
    {
        vault.firstLaunch = firstLaunch;
        AppProviders::Dependencies dependencies{
            preferences,
            settings,
            vault,
            clipboard,
            lifecycle,
            clock,
            [](const QString &password) { return password.size() >= 12 ? 3 : (password.size() >= 8 ? 1 : 0); },
            nullptr,
            [this] { return QLocale(deviceLocale); }};
        dependencies.breachRangeUrl = breachRangeUrl;
        dependencies.verifyMasterPassword = verifyMasterPassword;
        providers = std::make_unique<AppProviders>(std::move(dependencies));
        root = std::make_unique<DrennvaleApp>(*providers);
        root->resize(size);
        root->show();
        if (!waitForFirstCheck)
            return;
        (void)QTest::qWaitFor([this] { return providers->auth().state() != AuthState::initial; });
        QCoreApplication::processEvents();
    }

    // Opens the item editor over the shown screens, as a press on a card or a tile does.
    AddItemScreen *pushEditor(AddItemArgs args)
    {
        auto *editor = new AddItemScreen(*providers, std::move(args));
        root->rootNavigator()->push(editor);
        editor->start();
        QTest::qWait(50);
        return editor;
    }

    template <typename Screen> Screen *screen() const { return qobject_cast<Screen *>(root->firstScreen()); }
};
