#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "models/ItemPayload.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// The item payload's one writer and reader against nlohmann's own dump and parse of the same
// objects: 10,000 typical login payloads written to text and read back into the editor's form
// the way the editor reads a stored item (from the bytes, member by member).
namespace {

constexpr int kItems = 10000;
constexpr qint64 kNowMs = 1700000000000LL;
std::vector<ItemPayload> payloads;
std::vector<ItemPayloadMetadata> metadata;
std::vector<nlohmann::ordered_json> objects;

void prepare()
{
    payloads.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        ItemPayload payload;
        payload.tag = i % 3 == 0 ? QStringLiteral("Work") : QStringLiteral("General");
        payload.setField(QStringLiteral("username"), QStringLiteral("user%1@example.org").arg(i));
        payload.setField(QStringLiteral("password"), QStringLiteral("Zq8#x%1").arg(i * 7919));
        payload.setField(QStringLiteral("url"), QStringLiteral("https://site%1.example.org/login").arg(i));
        payload.setField(QStringLiteral("notes"), QStringLiteral("Recovery codes kept in the safe, item %1.").arg(i));
        if (i % 4 == 0)
            payload.customFields << ItemCustomField{QStringLiteral("PIN"), QString::number(1000 + i), true};
        if (i % 5 == 0)
            payload.passwordHistory << nlohmann::ordered_json{{"password", "old" + std::to_string(i)},
                                                              {"changedAt", kNowMs - i}};
        ItemPayloadMetadata meta;
        meta.title = QStringLiteral("Item %1").arg(i);
        meta.color = ItemPayloadFormat::kDefaultColor;
        meta.createdAt = meta.updatedAt = kNowMs + i;
        objects.push_back(ItemPayloadFormat::write(payload, {}, meta));
        payloads.push_back(std::move(payload));
        metadata.push_back(meta);
    }
}

void writeAndReadPayloads(benchmark::State &state)
{
    for (auto _ : state) {
        std::size_t fields = 0;
        for (int i = 0; i < kItems; ++i) {
            // As the editor saves an item and opens it again: the payload written and dumped,
            // then read from the decrypted bytes member by member, with no tree of its own.
            const std::string text = ItemPayloadFormat::dump(ItemPayloadFormat::write(payloads[i], {}, metadata[i]));
            const auto payload = ItemPayloadFormat::read(QByteArrayView(text.data(), qsizetype(text.size())), kNowMs);
            if (!payload) {
                state.SkipWithError("payload did not read back");
                return;
            }
            fields += payload->fields.size();
        }
        benchmark::DoNotOptimize(fields);
    }
}

void dumpAndParseObjects(benchmark::State &state)
{
    for (auto _ : state) {
        std::size_t keys = 0;
        for (const auto &object : objects) {
            const std::string text = object.dump();
            keys += nlohmann::ordered_json::parse(text).size();
        }
        benchmark::DoNotOptimize(keys);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DebugLog::silence();
    prepare();
    // One pass over the 10,000 payloads per side and pair, in many pairs: several passes per side
    // made a pair long enough for a busy machine to treat its two sides differently.
    RatioBenchmark::addPair("item_payload_write_read_10k", 1.3, writeAndReadPayloads, dumpAndParseObjects,
                            RatioBenchmark::WallClock::printed, {1, 61});
    return RatioBenchmark::runAll(argc, argv);
}
