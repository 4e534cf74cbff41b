// Strict base64, base64url and UTF-8: whatever is accepted must come back unchanged.
#include "core/crypto/StrictText.h"
#include "support/FuzzApp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzApp::bytes(data, size);
    const QString latin1 = QString::fromLatin1(input);

    const auto decoded = StrictText::fromBase64(input);
    FUZZ_CHECK(decoded == StrictText::fromBase64(latin1));
    // Base64 has one form per byte string: an accepted text is exactly what encoding gives.
    if (decoded)
        FUZZ_CHECK(StrictText::toBase64(*decoded) == latin1);

    if (const auto url = StrictText::fromBase64Url(latin1)) {
        const QString encoded = StrictText::toBase64Url(*url);
        FUZZ_CHECK(!encoded.contains(QLatin1Char('=')));
        FUZZ_CHECK(StrictText::fromBase64Url(encoded) == url);
    }

    if (const auto text = StrictText::fromUtf8(input))
        FUZZ_CHECK(StrictText::toUtf8(*text) == input);

    // The same bytes read as UTF-16: only texts without lone surrogates encode, and exactly.
    const QString utf16(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    if (const auto utf8 = StrictText::toUtf8(utf16))
        FUZZ_CHECK(StrictText::fromUtf8(*utf8) == utf16);
    return 0;
}
