#pragma once

#include "ui/KitButton.h"

#include <QCoroTask>
#include <QWidget>

class AppProviders;
class DotIndicators;
class LanguageButton;
class QLabel;
class QSpacerItem;
class QStackedWidget;
class QVariantAnimation;

// Four pages that introduce the product, a language menu and the ways on to the creation of
// the master password. Finishing fixes the interface language.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 4;

    explicit OnboardingScreen(AppProviders &providers, QWidget *parent = nullptr);

    int currentPage() const { return m_currentPage; }
    bool languageChosen() const { return m_languageChosen; }
    void goToNextPage();
    void goToPage(int page);
    void chooseLanguage(const QString &code);
    QCoro::Task<void> finishOnboarding();
    KitButton *skipButton() const { return m_skip; }
    KitButton *createButton() const { return m_create; }
    KitButton *nextButton() const { return m_next; }
    // The page's icon when its animation is missing.
    static QString iconForPage(const QString &assetPath);

protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void retranslate();
    void onPageChanged(int page);
    QWidget *makePage(int index);

    AppProviders &m_providers;
    int m_currentPage = 0;
    bool m_languageChosen = false;
    bool m_finishing = false;
    LanguageButton *m_language;
    KitButton *m_skip;
    QStackedWidget *m_pages;
    QLabel *m_titles[kPageCount] = {};
    QLabel *m_subtitles[kPageCount] = {};
    KitButton *m_create;
    QWidget *m_createRow;
    // The room under the create button, there only while the button is.
    QSpacerItem *m_createGap;
    DotIndicators *m_dots;
    KitButton *m_next;
    std::optional<QPoint> m_dragStart;
};
