// A sync envelope as downloaded from a cloud store: both readers must agree on "data".
#include "core/JsonMemberStreams.h"
#include "services/sync/SyncEnvelope.h"
#include "support/FuzzApp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString envelope = QString::fromUtf8(FuzzApp::bytes(data, size));
    const std::optional<QString> extracted = SyncEnvelope::extractEncryptedData(envelope);
    if (!envelope.startsWith(SyncEnvelope::kVersion2Prefix))
        return 0;
    try {
        const SyncEnvelope::Version2Fields fields = SyncEnvelope::readVersion2(envelope);
        FUZZ_CHECK(fields.data == extracted);
    } catch (const std::exception &) {
        // An object the version 2 reader refuses is either damaged (then the whole text is taken
        // as a bare cipher text) or has a field of another kind; then there is nothing to take
        // only when the object holds no "data" text.
        if (!extracted) {
            const QByteArray body = envelope.sliced(SyncEnvelope::kVersion2Prefix.size()).toUtf8();
            const auto members = BoundedJson::parseObjectMembers(body, {"data"}, BoundedJson::Containers::Empty);
            FUZZ_CHECK(members && (!members->contains("data") || (*members)["data"].is_null()));
        }
    }
    return 0;
}
