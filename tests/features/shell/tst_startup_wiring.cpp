#include "models/TemplateRepository.h"
#include "support/ShellFixture.h"

#include <QTest>

// What the root view starts besides its screens, each in a fresh process: the template catalogue
// after the first frame, and the saved cloud store choice that screens read from the providers.
class StartupWiringTest : public QObject {
    Q_OBJECT
private slots:
    void templateCatalogueIsLoadedAfterTheFirstFrame();
    void activeCloudStoreIsTheSavedOne();
};

void StartupWiringTest::templateCatalogueIsLoadedAfterTheFirstFrame()
{
    QVERIFY(!TemplateRepository::getTemplateByIdSync(QStringLiteral("github")));
    ShellFixture f;
    f.start(false);
    QVERIFY(
        QTest::qWaitFor([] { return TemplateRepository::getTemplateByIdSync(QStringLiteral("github")).has_value(); }));
}

void StartupWiringTest::activeCloudStoreIsTheSavedOne()
{
    ShellFixture f;
    f.preferences.setString(ActiveCloudProviderNotifier::kPreferenceKey, QStringLiteral("oneDrive"));
    f.start(false);
    QVERIFY(QTest::qWaitFor([&f] { return f.providers->activeCloudProvider().state().has_value(); }));
    QCOMPARE(*f.providers->activeCloudProvider().state(), CloudProvider::oneDrive);
}

QTEST_MAIN(StartupWiringTest)
#include "tst_startup_wiring.moc"
