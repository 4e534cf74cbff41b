/*
 * Tests VaultScreenModel without any UI, over a GatedSource whose loads stay pending until the
 * test calls their stored callbacks. Loads can thus be finished out of order, failed, or
 * interleaved with filter, sort and search changes. The filter and sort are TextStateHolders the
 * model is built on, while the search query is set on the model after openSearch. The tests check
 * that a stale load neither replaces nor fails a newer list, and which entry ids and which body
 * the model shows.
 */
#include "features/vault/VaultItemSource.h"
#include "features/vault/VaultScreenModel.h"
#include "state/TextStateHolder.h"
#include "ui/CallbackResult.h"

#include <QSet>
#include <QTest>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

// A source whose loads finish only when the test releases them, in any order; the loads whose
// numbers are in `failing` then fail.
class GatedSource final : public VaultItemSource {
public:
    // One callback per call to loadEntries, in call order, so the index is the load's number.
    QList<std::function<void(QList<VaultListEntry>)>> pending;
    // Numbers of the loads that throw once released.
    QSet<qsizetype> failing;

    QCoro::Task<QList<VaultListEntry>> loadEntries(VaultTemplateMatch) override
    {
        // Taken before the callback is appended, so the first load is number 0.
        const qsizetype number = pending.size();
        CallbackResult<QList<VaultListEntry>> result;
        pending << result.callback();
        // Resumes when the test calls the stored callback with a list. A failing load still has to
        // be released this way before it throws.
        QList<VaultListEntry> entries = co_await result;
        if (failing.contains(number))
            throw std::runtime_error("the database is busy");
        co_return entries;
    }
    // The remaining operations do nothing: no item, an empty object payload, and a delete with no
    // effect.
    QCoro::Task<std::optional<VaultItem>> readItem(QString) override { co_return std::nullopt; }
    QCoro::Task<nlohmann::ordered_json> decryptPayload(VaultItem) override
    {
        co_return nlohmann::ordered_json::object();
    }
    QCoro::Task<void> deleteItem(QString) override { co_return; }
};

VaultListEntry entry(const QString &id, const QString &title, const QString &tag = QStringLiteral("General"))
{
    VaultListEntry e;
    e.item.id = id;
    e.item.title = title;
    // The sort key is the lowercased title, so "charlie" sorts between Bravo and Parade in the
    // tests below.
    e.sortKey = title.toLower();
    e.tag = tag;
    return e;
}

QStringList visibleIds(const VaultScreenModel &model)
{
    QStringList ids;
    // The model's visible row indexes, turned into ids in display order.
    for (int row : model.visibleRows())
        ids << model.entries()[row].item.id;
    return ids;
}

} // namespace

// The vault list's state: ordered loads, tag filter, search and sort.
class VaultScreenModelTest : public QObject {
    Q_OBJECT

private slots:
    void aLateOlderLoadNeverReplacesANewerList();
    void aLateOlderLoadThatFailsLeavesTheNewerList();
    void rows_data();
    void rows();
    void keystrokes_data();
    void keystrokes();
};

void VaultScreenModelTest::aLateOlderLoadNeverReplacesANewerList()
{
    GatedSource source;
    TextStateHolder filter(QStringLiteral("All Items")), sort(QStringLiteral("title_asc"));
    VaultScreenModel model(source, filter, sort);
    model.load();
    QTRY_COMPARE(source.pending.size(), 1);
    model.load(); // a refresh while the first load still runs
    QTRY_COMPARE(source.pending.size(), 2);
    // The newer load no longer holds the deleted item "b" and finishes first.
    source.pending[1]({entry("a", "Alpha")});
    QTRY_COMPARE(visibleIds(model), QStringList{"a"});
    // The older load then brings both items; it must be ignored, and loading must be over.
    source.pending[0]({entry("a", "Alpha"), entry("b", "Bravo")});
    QTest::qWait(50);
    QCOMPARE(visibleIds(model), QStringList{"a"});
    QVERIFY(!model.isLoading());
}

void VaultScreenModelTest::aLateOlderLoadThatFailsLeavesTheNewerList()
{
    GatedSource source;
    // Only load number 0 fails.
    source.failing.insert(0);
    TextStateHolder filter(QStringLiteral("All Items")), sort(QStringLiteral("title_asc"));
    VaultScreenModel model(source, filter, sort);
    model.load();
    QTRY_COMPARE(source.pending.size(), 1);
    model.load();
    QTRY_COMPARE(source.pending.size(), 2);
    source.pending[1]({entry("a", "Alpha")});
    QTRY_COMPARE(visibleIds(model), QStringList{"a"});
    // The first load fails after the newer one has shown its list: that list is current, and
    // the failure of a load it replaced says nothing about it.
    source.pending[0]({});
    QTest::qWait(50);
    QVERIFY(!model.loadFailed());
    QCOMPARE(model.body(), VaultScreenModel::Body::list);
    QCOMPARE(visibleIds(model), QStringList{"a"});
}

void VaultScreenModelTest::rows_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("body");
    QTest::newRow("all, ascending") << "All Items"
                                    << "title_asc"
                                    << "" << QStringList{"a", "b", "c"} << int(VaultScreenModel::Body::list);
    QTest::newRow("descending") << "All Items"
                                << "title_desc"
                                << "" << QStringList{"c", "b", "a"} << int(VaultScreenModel::Body::list);
    QTest::newRow("tag filter") << "Personal"
                                << "title_asc"
                                << "" << QStringList{"b"} << int(VaultScreenModel::Body::list);
    QTest::newRow("search ignores case, title only") << "All Items"
                                                     << "title_asc"
                                                     << "RAV" << QStringList{"b"} << int(VaultScreenModel::Body::list);
    QTest::newRow("search is not trimmed") << "All Items"
                                           << "title_asc"
                                           << " bravo" << QStringList{} << int(VaultScreenModel::Body::noResults);
    QTest::newRow("filter with no match") << "Finance"
                                          << "title_asc"
                                          << "" << QStringList{} << int(VaultScreenModel::Body::noResults);
}

void VaultScreenModelTest::rows()
{
    QFETCH(QString, filter);
    QFETCH(QString, sort);
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    QFETCH(int, body);
    GatedSource source;
    TextStateHolder filterHolder(QStringLiteral("All Items")), sortHolder(QStringLiteral("title_asc"));
    VaultScreenModel model(source, filterHolder, sortHolder);
    model.load();
    QTRY_COMPARE(source.pending.size(), 1);
    source.pending[0]({entry("c", "charlie", "Work"), entry("a", "Alpha"), entry("b", "Bravo", "Personal")});
    QTRY_VERIFY(!model.isLoading());
    filterHolder.setState(filter);
    sortHolder.setState(sort);
    // The search is opened before the query is set.
    model.openSearch();
    model.setSearchQuery(query);
    QCOMPARE(visibleIds(model), ids);
    QCOMPARE(int(model.body()), body);
}

void VaultScreenModelTest::keystrokes_data()
{
    // Each step: "q:TEXT" types the query TEXT, "t:TAG" picks a tag, "s:SORT" a sort, "reload"
    // loads the list again with one more item ("Radio"); then the rows shown, as ids.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("typing on, then back") << QStringList{"q:r", "q:ra", "q:rad", "q:ra", "q:r", "q:"}
                                          << QStringList{"b,c,d", "b,d", "d", "b,d", "b,c,d", "a,b,c,d"};
    QTest::newRow("a query that holds the last one elsewhere")
        << QStringList{"q:a", "q:ar", "q:par"} << QStringList{"a,b,c,d", "c,d", "d"};
    QTest::newRow("another tag between keystrokes")
        << QStringList{"t:Personal", "q:ra", "t:All Items", "q:rad"} << QStringList{"b", "b", "b,d", "d"};
    QTest::newRow("a tag that narrows, typed on")
        << QStringList{"q:ra", "t:Work", "q:rad", "t:Personal"} << QStringList{"b,d", "d", "d", ""};
    QTest::newRow("descending, typed on")
        << QStringList{"s:title_desc", "q:r", "q:ra"} << QStringList{"d,c,b,a", "d,c,b", "d,b"};
    QTest::newRow("a load between keystrokes")
        << QStringList{"q:ra", "reload", "q:rad", "q:ra"} << QStringList{"b,d", "b,d,e", "d,e", "b,d,e"};
}

void VaultScreenModelTest::keystrokes()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    GatedSource source;
    TextStateHolder filterHolder(QStringLiteral("All Items")), sortHolder(QStringLiteral("title_asc"));
    VaultScreenModel model(source, filterHolder, sortHolder);
    const QList<VaultListEntry> first{entry("c", "charlie", "Work"), entry("a", "Alpha"),
                                      entry("b", "Bravo", "Personal"), entry("d", "Parade", "Work")};
    model.load();
    QTRY_COMPARE(source.pending.size(), 1);
    source.pending[0](first);
    QTRY_VERIFY(!model.isLoading());
    model.openSearch();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString &step = steps[i];
        if (step.startsWith(QLatin1String("q:"))) {
            model.setSearchQuery(step.mid(2));
        } else if (step.startsWith(QLatin1String("t:"))) {
            filterHolder.setState(step.mid(2));
        } else if (step.startsWith(QLatin1String("s:"))) {
            sortHolder.setState(step.mid(2));
        } else {
            const qsizetype loads = source.pending.size();
            model.load();
            QTRY_COMPARE(source.pending.size(), loads + 1);
            // The new load is released with the first list plus Radio.
            source.pending[loads](QList<VaultListEntry>(first) << entry("e", "Radio"));
            // Waits until the new entries are in before the rows are compared.
            QTRY_COMPARE(model.entries().size(), first.size() + 1);
        }
        // Rows are checked after every step, so each change is seen in turn.
        QCOMPARE(visibleIds(model).join(QLatin1Char(',')), shown[i]);
    }
}

QTEST_GUILESS_MAIN(VaultScreenModelTest)
#include "tst_vault_screen_model.moc"
