// A decrypted sync payload: whatever reads must write back to the same items.
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncPayloadReader.h"
#include "support/FuzzApp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView payload(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<QList<VaultItem>> anyVersion;
    try {
        // The reading with false; a throw leaves anyVersion empty.
        anyVersion = SyncPayloadReader::read(payload, false);
    } catch (const std::exception &) {
    }
    try {
        const QList<VaultItem> strict = SyncPayloadReader::read(payload, true);
        // Whatever the reading with true accepts, the one with false must accept too and give the
        // same items. A refusal by the reading with true is not compared.
        FUZZ_CHECK(anyVersion == strict);
    } catch (const std::exception &) {
    }
    if (anyVersion) {
        // Items that were read must write to payload bytes that read back, with true, to the same
        // list.
        const QByteArray written = SyncEnvelope::payloadBytes(*anyVersion);
        FUZZ_CHECK(SyncPayloadReader::read(written, true) == *anyVersion);
    }
    return 0;
}
