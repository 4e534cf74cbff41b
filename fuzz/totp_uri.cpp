// A pasted one-time-password link, and the code of whatever secret it gives.
#include "services/items/TotpConfig.h"
#include "services/items/TotpService.h"
#include "support/FuzzApp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzApp::bytes(data, size));
    // A link that parses must carry a secret.
    if (const auto config = TotpConfig::fromUri(text)) {
        FUZZ_CHECK(!config->secret.isEmpty());
        // Uses a fixed moment, so that an input always gives the same code. A secret may still
        // give no code at all.
        if (const auto code = TotpService::generateCodeAt(config->secret, 59)) {
            // Every code has exactly kDigits characters.
            FUZZ_CHECK(code->size() == TotpService::kDigits);
            (void)TotpService::formatCode(*code);
        }
    }
    (void)TotpService::decodeBase32(text);
    // The raw text also goes through the Base32 decoder on its own.
    return 0;
}
