// One item map: the tree reader and the streaming payload reader must take and refuse the same
// maps and give the same item, which must survive its own map.
#include "core/JsonEventParser.h"
#include "core/JsonTextForm.h"
#include "core/JsonTreeBuilder.h"
#include "models/VaultItem.h"
#include "services/sync/SyncPayloadReader.h"
#include "support/FuzzApp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzApp::bytes(data, size);
    const auto map = BoundedJson::parse(input);
    if (!map)
        return 0;
    (void)JsonTextForm::of(*map);
    std::optional<VaultItem> item;
    try {
        item = VaultItem::fromMap(*map);
        FUZZ_CHECK(VaultItem::fromMap(item->toMap()) == *item);
    } catch (const VaultItemTypeError &) {
    }
    // Two levels lower inside the payload, so only maps that fit there are compared.
    const QByteArray payload = "{\"version\":1,\"items\":[" + input + "]}";
    if (!BoundedJson::accept(payload))
        return 0;
    try {
        const QList<VaultItem> items = SyncPayloadReader::read(payload, true);
        FUZZ_CHECK(item && items.size() == 1 && items.first() == *item);
    } catch (const std::exception &) {
        FUZZ_CHECK(!item);
    }
    return 0;
}
