// A passkey as the browser bridge hands it over, and an assertion signed with it. Input: the
// challenge on the first line, the origin on the second, then the passkey's JSON.
#include "core/JsonTreeBuilder.h"
#include "models/PasskeyAssertionResult.h"
#include "models/PasskeyCredential.h"
#include "services/items/PasskeyService.h"
#include "support/FakeClock.h"
#include "support/FuzzApp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzApp::bytes(data, size);
    const QList<QByteArray> lines = input.split('\n');
    if (lines.size() < 3)
        return 0;
    const QString challenge = QString::fromUtf8(lines.at(0));
    const QString origin = QString::fromUtf8(lines.at(1));
    const QByteArray json = input.mid(lines.at(0).size() + lines.at(1).size() + 2);
    (void)PasskeyService::normalizeRpId(origin);
    const auto map = BoundedJson::parse(json);
    if (!map)
        return 0;
    try {
        const PasskeyCredential credential = PasskeyCredential::fromJson(*map, 1'700'000'000'000);
        FUZZ_CHECK(PasskeyCredential::fromJson(credential.toJson(), 0) == credential);
        (void)PasskeyService::isRpIdAllowed(credential.rpId, origin);
        static const FakeClock clock;
        const PasskeyAssertionResult result = PasskeyService::signAssertion(challenge, credential, origin, clock);
        // Only a public key that belongs to the seed verifies; a mismatched pair is input, not a fault.
        (void)PasskeyService::verifyAssertion(result, credential);
        (void)result.toJson().dump();
    } catch (const std::exception &) {
    }
    return 0;
}
