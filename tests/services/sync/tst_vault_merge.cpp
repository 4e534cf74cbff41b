/*
 * Table-driven Qt tests for vault_merge::mergeVaultItems and vault_merge::planTwoWaySync, with
 * every input and expected output written in the compact item notation described below. Each row's
 * text goes through items() into VaultItem lists, then through the function under test, and the
 * result comes back through describe(), so both sides of every comparison are in the same
 * notation. The merge rows check the merged values in order and the ids taken from the remote
 * side. The plan rows check what to apply locally, the merged set and whether the remote side
 * needs an update.
 */
#include "services/sync/VaultMerge.h"

#include <QTest>

// Items are written as "id@updatedAt", with "x" appended for a tombstone and ":title" to tell
// two copies with one id and time apart, e.g. "a@200", "b@100x", "c@5:remote".
namespace {

// Parses one spec into a VaultItem. The spec is split at ':' and then at '@'. For "b@100x", the id
// is "b", the time text "100x" ends in 'x', so deleted is set and "100" is parsed. The spec must
// contain '@', because parts.at(1) is read without a check.
VaultItem item(const QString &spec)
{
    // Only the text after the first ':' becomes the title, so a title cannot itself hold a ':'.
    const QStringList titleParts = spec.split(QLatin1Char(':'));
    const QStringList parts = titleParts.first().split(QLatin1Char('@'));
    VaultItem result;
    result.id = parts.at(0);
    QString time = parts.at(1);
    if (time.endsWith(QLatin1Char('x'))) {
        result.deleted = true;
        time.chop(1);
    }
    // toLongLong returns 0 for text that is not a number, so a malformed time reads as time 0
    // rather than failing.
    result.updatedAt = time.toLongLong();
    // With no ':' the title stays an empty QString, which describe() then leaves out, so a spec
    // like "a@1" survives the round trip unchanged.
    result.title = titleParts.size() > 1 ? titleParts.at(1) : QString();
    return result;
}

// Splits a space-separated list of specs, keeping their order. Empty parts are skipped, so ""
// gives an empty list, which the "both empty" and empty-remote rows rely on.
QList<VaultItem> items(const QString &specs)
{
    QList<VaultItem> result;
    for (const QString &spec : specs.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result.push_back(item(spec));
    return result;
}

// Renders items in the same notation item() reads, in list order, so a test can compare a whole
// result with one string. The 'x' for a tombstone goes before the title, which is written only
// when it is non-empty.
QString describe(const QList<VaultItem> &list)
{
    QStringList specs;
    for (const VaultItem &entry : list) {
        QString spec = entry.id + QLatin1Char('@') + QString::number(entry.updatedAt);
        if (entry.deleted)
            spec += QLatin1Char('x');
        if (!entry.title.isEmpty())
            spec += QLatin1Char(':') + entry.title;
        specs.append(spec);
    }
    return specs.join(QLatin1Char(' '));
}

} // namespace

class VaultMergeTest : public QObject {
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void plan_data();
    void plan();
};

// Each row gives the local and remote lists, the tie preference, the expected merged values in
// order and the ids expected in takenFromRemote, space-separated.
void VaultMergeTest::merge_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("preferRemoteOnTie");
    QTest::addColumn<QString>("merged");
    QTest::addColumn<QString>("taken");

    QTest::newRow("both empty") << ""
                                << "" << false << ""
                                << "";
    QTest::newRow("newer local stays") << "a@200"
                                       << "a@100" << false << "a@200"
                                       << "";
    QTest::newRow("newer remote wins") << "a@100"
                                       << "a@200" << false << "a@200"
                                       << "a";
    // Equal times of 100 make this a tie. The titles show which copy survived: without the
    // preference the local copy stays and nothing is taken.
    QTest::newRow("tie keeps local") << "a@100:local"
                                     << "a@100:remote" << false << "a@100:local"
                                     << "";
    QTest::newRow("tie prefers remote") << "a@100:local"
                                        << "a@100:remote" << true << "a@100:remote"
                                        << "a";
    // A tombstone wins like any other copy when its time is newer: 200 beats 100, so the deletion
    // is taken from the remote side.
    QTest::newRow("remote tombstone newer") << "a@100"
                                            << "a@200x" << false << "a@200x"
                                            << "a";
    QTest::newRow("local tombstone newer") << "a@200x"
                                           << "a@100" << false << "a@200x"
                                           << "";
    // Being deleted gives no advantage: the live remote copy at 200 is newer than the local
    // tombstone at 100 and replaces it.
    QTest::newRow("live remote revives older tombstone") << "a@100x"
                                                         << "a@200" << false << "a@200"
                                                         << "a";
    // Ids seen locally keep the local order (b, a). The remote-only ids d and c follow in remote
    // order. "a" ties at time 1 and stays local, so only d and c are taken.
    QTest::newRow("remote-only ids appended in remote order") << "b@1 a@1"
                                                              << "d@1 a@1 c@1" << false << "b@1 a@1 d@1 c@1"
                                                              << "d c";
    QTest::newRow("local-only ids stay") << "a@1 b@2"
                                         << "" << false << "a@1 b@2"
                                         << "";
    // When an id repeats locally, the merged list keeps the first position (before b) but holds
    // the later copy's value, even though that copy is older (3 against 5).
    QTest::newRow("local duplicate: later value, first position") << "a@5:first b@1 a@3:second"
                                                                  << "" << false << "a@3:second b@1"
                                                                  << "";
    // The later local copy a@3 is the one compared, so the remote a@4 wins even though the
    // discarded local a@5 was newer.
    QTest::newRow("local duplicate: the later value competes") << "a@5:first a@3:second"
                                                               << "a@4:remote" << false << "a@4:remote"
                                                               << "a";
    // Remote copies are compared one after another against the current result. r1 at 5 beats local
    // 1, and then r2 at 3 loses to that 5.
    QTest::newRow("remote duplicates: later competes with earlier result") << "a@1"
                                                                           << "a@5:r1 a@3:r2" << false << "a@5:r1"
                                                                           << "a";
    // Here both remote copies win in turn (3 beats 1, then 5 beats 3), yet "a" appears in
    // takenFromRemote only once.
    QTest::newRow("remote duplicates: both newer, id taken once") << "a@1"
                                                                  << "a@3:r1 a@5:r2" << false << "a@5:r2"
                                                                  << "a";
    // With the preference on, a tie between two remote copies goes to the later one. Without it,
    // in the next row, the first one stays.
    QTest::newRow("remote duplicates tie with preference") << ""
                                                           << "a@3:r1 a@3:r2" << true << "a@3:r2"
                                                           << "a";
    QTest::newRow("remote duplicates tie without preference") << ""
                                                              << "a@3:r1 a@3:r2" << false << "a@3:r1"
                                                              << "a";
    // The merged order comes from the local side (a, b), while takenFromRemote follows the order
    // of the remote list (b, a).
    QTest::newRow("taken order follows remote order") << "a@1 b@1"
                                                      << "b@2 a@2" << false << "a@2 b@2"
                                                      << "b a";
}

void VaultMergeTest::merge()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QFETCH(bool, preferRemoteOnTie);
    QFETCH(QString, merged);
    QFETCH(QString, taken);

    // The local and remote lists are built afresh from the row's text for each call.
    const VaultMergeResult result = vault_merge::mergeVaultItems(items(local), items(remote), preferRemoteOnTie);
    // merged.values() is compared in its own order, so the expected string fixes the item order as
    // well as the content.
    QCOMPARE(describe(result.merged.values()), merged);
    QCOMPARE(result.takenFromRemote.join(QLatin1Char(' ')), taken);
    // Every id in the taken list must also be reported by isTakenFromRemote, so the list and the
    // lookup have to agree.
    for (const QString &id : result.takenFromRemote)
        QVERIFY(result.isTakenFromRemote(id));
}

// Each row gives the local list, the remote list, the items expected in toApplyLocally, the
// expected mergedItems and the expected remoteNeedsUpdate.
void VaultMergeTest::plan_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote"); // "-" for a store without an envelope
    QTest::addColumn<QString>("toApply");
    QTest::addColumn<QString>("merged");
    QTest::addColumn<bool>("needsUpdate");

    // A store with no envelope, shown as "-", and an empty remote list both need no update when
    // the local side is empty too.
    QTest::newRow("nothing anywhere") << ""
                                      << "-"
                                      << ""
                                      << "" << false;
    QTest::newRow("empty local, empty remote") << ""
                                               << ""
                                               << ""
                                               << "" << false;
    // With no envelope, local items alone are enough to require an update, and the merged set is
    // just the local list.
    QTest::newRow("local only, no envelope") << "b@1 a@2"
                                             << "-"
                                             << ""
                                             << "b@1 a@2" << true;
    // A local tombstone alone still has to be pushed when there is no envelope.
    QTest::newRow("only a tombstone, no envelope") << "a@2x"
                                                   << "-"
                                                   << ""
                                                   << "a@2x" << true;
    // The same items in another order count as equal: nothing is applied, nothing is pushed, and
    // the merged set keeps the local order.
    QTest::newRow("same set") << "a@1 b@2x"
                              << "b@2x a@1"
                              << ""
                              << "a@1 b@2x" << false;
    QTest::newRow("newer local pushes") << "a@200"
                                        << "a@100"
                                        << ""
                                        << "a@200" << true;
    // A newer remote item shows up in toApply and in merged, and the remote side needs no update
    // because it already holds that value.
    QTest::newRow("newer remote pulls") << "a@100"
                                        << "a@200"
                                        << "a@200"
                                        << "a@200" << false;
    // A tie whose copies differ only in title keeps the local copy and triggers no push.
    QTest::newRow("tie with other titles changes nothing") << "a@5:l"
                                                           << "a@5:r"
                                                           << ""
                                                           << "a@5:l" << false;
    // A tie where the local copy is live and the remote copy is deleted keeps the local copy and
    // does require a push, unlike the title-only tie above.
    QTest::newRow("tie, local live and remote deleted") << "a@5"
                                                        << "a@5x"
                                                        << ""
                                                        << "a@5" << true;
    QTest::newRow("remote tombstone newer is applied") << "a@5"
                                                       << "a@6x"
                                                       << "a@6x"
                                                       << "a@6x" << false;
    // A remote tombstone for an id the local side never had goes into merged but not into toApply,
    // and it does not force a push.
    QTest::newRow("remote tombstone of an unknown id is kept, not applied") << "a@1"
                                                                            << "a@1 z@9x"
                                                                            << ""
                                                                            << "a@1 z@9x" << false;
    QTest::newRow("remote-only live item is pulled") << "a@1"
                                                     << "a@1 n@3"
                                                     << "n@3"
                                                     << "a@1 n@3" << false;
    QTest::newRow("local-only item pushes") << "a@1 m@2"
                                            << "a@1"
                                            << ""
                                            << "a@1 m@2" << true;
    // The remote side lists a@5 then a@4. The later copy, a@4, is compared with the local a@5,
    // which is newer, so the remote side needs an update.
    QTest::newRow("remote duplicate: the later copy decides the check") << "a@5"
                                                                        << "a@5 a@4"
                                                                        << ""
                                                                        << "a@5" << true;
    // The later local copy a@4 is compared with the remote a@6. The remote copy is newer and is
    // applied, even though the earlier local a@9 was newer still.
    QTest::newRow("local duplicate: the later value counts") << "a@9 a@4"
                                                             << "a@6"
                                                             << "a@6"
                                                             << "a@6" << false;
    // Tracing this row: a (1 against 2) is pulled, b (5 against 4) is pushed, the local-only
    // tombstone c is pushed, the remote-only tombstone d is only kept, and the remote-only live e
    // is pulled. The merged order is the local order a b c, then d and e in remote order.
    QTest::newRow("mixed") << "a@1 b@5 c@3x"
                           << "b@4 a@2 d@1x e@7"
                           << "a@2 e@7"
                           << "a@2 b@5 c@3x d@1x e@7" << true;
}

void VaultMergeTest::plan()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QFETCH(QString, toApply);
    QFETCH(QString, merged);
    QFETCH(bool, needsUpdate);

    // The optional stays empty for "-", which is how a store without an envelope is passed to
    // planTwoWaySync.
    std::optional<QList<VaultItem>> remoteItems;
    if (remote != QLatin1String("-"))
        remoteItems = items(remote);
    const TwoWaySyncPlan plan = vault_merge::planTwoWaySync(items(local), remoteItems);
    QCOMPARE(describe(plan.toApplyLocally), toApply);
    QCOMPARE(describe(plan.mergedItems), merged);
    QCOMPARE(plan.remoteNeedsUpdate, needsUpdate);
}

QTEST_GUILESS_MAIN(VaultMergeTest)
#include "tst_vault_merge.moc"
