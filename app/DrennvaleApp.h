#pragma once

#include "state/AuthState.h"

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

class AccessGuard;
class AppProviders;
class LocalizationScope;
class Navigator;
class OverlayHost;
class PrivacyCover;
class SnackBarHost;

// The root view: one screen per access state in the root navigator, the theme and the
// language, overlays and snack bars, and the guard of the open vault with its privacy cover.
class DrennvaleApp : public QWidget {
    Q_OBJECT
public:
    explicit DrennvaleApp(AppProviders &providers, QWidget *parent = nullptr);
    ~DrennvaleApp() override;

    Navigator *rootNavigator() const { return m_navigator; }
    OverlayHost *overlay() const { return m_overlay; }
    SnackBarHost *snackBars() const { return m_snackBars; }
    AccessGuard &guard() const { return *m_guard; }
    LocalizationScope &localization() const { return *m_localization; }
    bool privacyCoverShown() const;
    // The screen of the access state (the navigator's first route).
    QWidget *firstScreen() const { return m_firstScreen; }
    // Installs the light or dark theme for the theme mode (and the desktop's preference).
    void applyTheme();

signals:
    // Once, after the first frame has been painted.
    void firstFrameShown();
    // Once, after the screen that the first access check leads to (unlock, onboarding or the
    // open vault) has been painted: work that no such screen needs waits for this.
    void startScreenShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showScreenFor(AuthState state);
    void prepareUnlockScreen();
    void prepareMainScreen();
    // Builds a screen hidden among the navigator's children, styled and laid out, without taking
    // the focus from the screen that is up.
    void prepareHidden(const std::function<QWidget *()> &build, QPointer<QWidget> &prepared);
    static QCoro::Task<void> loadTemplateCatalogue();
    void applyLocale(const QString &code);

    AppProviders &m_providers;
    LocalizationScope *m_localization;
    Navigator *m_navigator;
    OverlayHost *m_overlay;
    SnackBarHost *m_snackBars;
    PrivacyCover *m_cover;
    AccessGuard *m_guard;
    QPointer<QWidget> m_firstScreen;
    QPointer<QWidget> m_preparedUnlockScreen;
    QPointer<QWidget> m_preparedMainScreen;
    QPixmap m_darkBackground;
    bool m_darkBackgroundLoaded = false;
    bool m_firstFrameDone = false;
    QPointer<QWidget> m_startScreen;
    bool m_startScreenPainted = false;
};
