/*
 * Writes and reads the sync envelope. write serializes the items as a compact JSON payload and
 * passes its bytes to the caller's encrypt function. wrapPayload then puts the cipher text after
 * "DATA:" or, with recovery metadata, as the "data" text of a one-line JSON object after
 * "DRENNVALE_V2:". On reading, extractEncryptedData picks the cipher text by prefix, readVersion2
 * returns the recovery fields, and the parse functions pass decrypted payloads to
 * SyncPayloadReader. Version2Object scans the writer's flat shape directly and hands anything else
 * to a streaming JSON parser.
 */
#include "services/sync/SyncEnvelope.h"

#include "core/JsonMemberStreams.h"
#include "services/sync/SyncErrors.h"
#include "services/sync/SyncPayloadReader.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

const QString SyncEnvelope::kVersion2Prefix = QStringLiteral("DRENNVALE_V2:");
const QString SyncEnvelope::kVersion1Prefix = QStringLiteral("DATA:");
const QString SyncEnvelope::kLegacyPrefix = QStringLiteral("SALT:");

namespace {

const QString kLegacySeparator = QStringLiteral(":DATA:");

// ---- writing: compact JSON exactly as the ordered_json dump of the item maps would give it,
// written straight from the items (a whole vault is one text, so a document tree per item
// would cost more than the encryption).

void appendEscaped(QByteArray &out, const QByteArray &utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char *begin = utf8.constData();
    const char *end = begin + utf8.size();
    const char *run = begin;
    // Bytes needing no escape are copied in runs, and only '"', '\\' and bytes below 0x20 end a
    // run. Bytes from 0x80 up pass through raw, so UTF-8 text stays as it is.
    for (const char *p = begin; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, 6);
        }
        }
    }
    out.append(run, end - run);
    out.append('"');
}

void appendEscaped(QByteArray &out, const QString &text)
{
    appendEscaped(out, text.toUtf8());
}

void appendInteger(QByteArray &out, qint64 value)
{
    // 24 bytes hold any qint64: at most 19 digits and a sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void appendItem(QByteArray &out, const VaultItem &item)
{
    // Keys are written in a fixed order with no whitespace, and deleted becomes 1 or 0.
    out.append(R"({"id":)");
    appendEscaped(out, item.id);
    out.append(R"(,"title":)");
    appendEscaped(out, item.title);
    out.append(R"(,"category_type":)");
    appendEscaped(out, item.categoryType);
    out.append(R"(,"encrypted_payload":)");
    appendEscaped(out, item.encryptedPayload);
    out.append(R"(,"color":)");
    appendInteger(out, item.color);
    out.append(R"(,"created_at":)");
    appendInteger(out, item.createdAt);
    out.append(R"(,"updated_at":)");
    appendInteger(out, item.updatedAt);
    out.append(item.deleted ? R"(,"deleted":1})" : R"(,"deleted":0})");
}

// ---- reading the version 2 object. The writer's shape (a flat object of plain texts and
// integers) is scanned directly; anything else goes to the full JSON parser, so both read the
// same language, and the multi-megabyte "data" text is not lexed character by character.

struct FlatValue {
    enum Kind { Text, Integer, Null } kind = Null;
    QStringView text;
};

struct FlatField {
    QStringView key;
    FlatValue value;
};

bool scanPlainText(QStringView input, qsizetype &at, QStringView *out)
{
    // Reads a quoted text into a view of the input and moves at past the closing quote. It gives
    // up on escapes, control characters and non-ASCII, so it only takes texts whose characters
    // equal their JSON spelling.
    if (at >= input.size() || input[at] != u'"')
        return false;
    const qsizetype start = ++at;
    while (at < input.size()) {
        const char16_t c = input[at].unicode();
        if (c == u'"') {
            *out = input.sliced(start, at - start);
            ++at;
            return true;
        }
        // Escapes, control characters and non-ASCII text are left to the full parser.
        if (c == u'\\' || c < 0x20 || c > 0x7E)
            return false;
        ++at;
    }
    return false;
}

bool scanInteger(QStringView input, qsizetype &at)
{
    if (at < input.size() && input[at] == u'-')
        ++at;
    const qsizetype start = at;
    while (at < input.size() && input[at] >= u'0' && input[at] <= u'9')
        ++at;
    // Only the integer part is checked: for "1.5" it accepts "1", and scanFlatObject then fails at
    // '.', so the value goes to the full parser. A "-" alone has no digits and fails.
    const qsizetype digits = at - start;
    // At most 18 digits so that the value fits, and no leading zero.
    return digits > 0 && digits <= 18 && !(digits > 1 && input[start] == u'0');
}

std::optional<QList<FlatField>> scanFlatObject(QStringView input)
{
    qsizetype at = 0;
    // The scan accepts no whitespace anywhere. wrapPayload writes none, so its own output with
    // plain ASCII values stays on this path, and spaced-out text falls back.
    if (input.isEmpty() || input[0] != u'{')
        return std::nullopt;
    ++at;
    QList<FlatField> fields;
    // An empty object "{}" is accepted only when nothing follows it.
    if (at < input.size() && input[at] == u'}')
        return at + 1 == input.size() ? std::optional(fields) : std::nullopt;
    while (true) {
        FlatField field;
        if (!scanPlainText(input, at, &field.key) || at >= input.size() || input[at] != u':')
            return std::nullopt;
        ++at;
        if (at >= input.size())
            return std::nullopt;
        if (input[at] == u'"') {
            field.value.kind = FlatValue::Text;
            if (!scanPlainText(input, at, &field.value.text))
                return std::nullopt;
        } else if (input.sliced(at).startsWith(u"null")) {
            field.value.kind = FlatValue::Null;
            at += 4;
        } else {
            const qsizetype start = at;
            // Nested objects, arrays, true and false are not integers and send the whole object to
            // the full parser.
            if (!scanInteger(input, at))
                return std::nullopt;
            field.value.kind = FlatValue::Integer;
            field.value.text = input.sliced(start, at - start);
        }
        fields.append(field);
        if (at >= input.size())
            return std::nullopt;
        if (input[at] == u'}')
            return at + 1 == input.size() ? std::optional(fields) : std::nullopt;
        if (input[at] != u',')
            return std::nullopt;
        ++at;
    }
}

// The fields of the version 2 object that anything reads.
const std::initializer_list<std::string_view> kVersion2Keys = {
    "recovery_salt", "wrapped_dek_recovery", "verification_token", "master_salt", "wrapped_dek_master", "data"};

// A field of the version 2 object: absent, null, a text, or something else.
struct Version2Value {
    enum Kind { Absent, Null, Text, Other } kind = Absent;
    QString text;
};

// The version 2 object's fields by name, or nothing when the text is not a JSON object.
class Version2Object {
public:
    static std::optional<Version2Object> read(const QString &envelope)
    {
        // Skips the prefix by its length; extractEncryptedData checks the prefix before calling.
        // The flat fields are views into envelope, so the object must not outlive that text.
        const QStringView body = QStringView(envelope).sliced(SyncEnvelope::kVersion2Prefix.size());
        Version2Object object;
        if (auto fields = scanFlatObject(body)) {
            object.m_flat = std::move(*fields);
            object.m_isFlat = true;
            return object;
        }
        // One streaming pass keeps the six fields a reader asks for and builds nothing of
        // anything else, whatever its size or shape.
        auto members = BoundedJson::parseObjectMembers(body.toUtf8(), kVersion2Keys, BoundedJson::Containers::Empty);
        if (!members)
            return std::nullopt;
        object.m_json = std::move(*members);
        return object;
    }

    Version2Value value(const char *key) const
    {
        Version2Value result;
        if (m_isFlat) {
            // The last of duplicate keys wins, as with the full parser.
            for (auto it = m_flat.crbegin(); it != m_flat.crend(); ++it) {
                if (it->key != QLatin1String(key))
                    continue;
                // Integers count as Other, so optionalText rejects them like any other non-text
                // value.
                if (it->value.kind == FlatValue::Text)
                    result = {Version2Value::Text, it->value.text.toString()};
                else
                    result.kind = it->value.kind == FlatValue::Null ? Version2Value::Null : Version2Value::Other;
                return result;
            }
            return result;
        }
        // Fields outside kVersion2Keys were not kept by the streaming parser and read as Absent.
        const auto it = m_json.find(key);
        if (it == m_json.end())
            return result;
        if (it->is_null())
            result.kind = Version2Value::Null;
        else if (it->is_string())
            result = {Version2Value::Text, QString::fromStdString(it->get<std::string>())};
        else
            result.kind = Version2Value::Other;
        return result;
    }

private:
    bool m_isFlat = false;
    QList<FlatField> m_flat;
    json m_json;
};

// Absent or null gives none and text gives the text; any other value, such as "master_salt":5,
// throws the invalid-format error.
std::optional<QString> optionalText(const Version2Object &object, const char *key)
{
    const Version2Value value = object.value(key);
    switch (value.kind) {
    case Version2Value::Absent:
    case Version2Value::Null:
        return std::nullopt;
    case Version2Value::Text:
        return value.text;
    case Version2Value::Other:
        break;
    }
    throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
}

} // namespace

QByteArray SyncEnvelope::payloadBytes(const QList<VaultItem> &items)
{
    QByteArray out;
    // The estimate only sets a reservation: 32 for the wrapper, and per item 160 for keys,
    // punctuation and numbers plus the payload, three bytes per title character and the id. A low
    // estimate just lets append grow.
    qsizetype estimate = 32;
    for (const VaultItem &item : items)
        estimate += 160 + item.encryptedPayload.size() + item.title.size() * 3 + item.id.size();
    out.reserve(estimate);
    // The result has the shape {"version":1,"items":[{...},{...}]}.
    out.append(R"({"version":1,"items":[)");
    bool first = true;
    for (const VaultItem &item : items) {
        if (!first)
            out.append(',');
        first = false;
        appendItem(out, item);
    }
    out.append("]}");
    return out;
}

QString SyncEnvelope::payloadJson(const QList<VaultItem> &items)
{
    return QString::fromUtf8(payloadBytes(items));
}

QString SyncEnvelope::wrapPayload(const QString &payloadCipherText, const std::optional<json> &recoveryMetadata)
{
    // Without metadata the envelope is version 1: "DATA:" followed by the cipher text.
    if (!recoveryMetadata)
        return kVersion1Prefix + payloadCipherText;
    QByteArray head;
    head.append(R"({"version":2)");
    // A missing or non-text metadata value is written as an empty text, never omitted.
    const auto appendField = [&head, &recoveryMetadata](const char *key) {
        const auto it = recoveryMetadata->find(key);
        head.append(",\"").append(key).append("\":");
        appendEscaped(head, it != recoveryMetadata->end() && it->is_string()
                                ? QByteArray::fromStdString(it->get<std::string>())
                                : QByteArray());
    };
    appendField("recovery_salt");
    appendField("wrapped_dek_recovery");
    appendField("verification_token");
    // The master fields are written only when their keys are present, while the first three always
    // are.
    for (const char *key : {"master_salt", "wrapped_dek_master"}) {
        if (recoveryMetadata->contains(key))
            appendField(key);
    }
    head.append(R"(,"data":)");

    // A cipher text is base64 and needs no escaping; it is copied as it is, without a
    // round trip through UTF-8.
    const bool plain = std::all_of(payloadCipherText.cbegin(), payloadCipherText.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() <= 0x7E && c != u'"' && c != u'\\';
    });
    QString envelope;
    // The extra 3 is the two quotes around the data and the closing brace.
    envelope.reserve(kVersion2Prefix.size() + head.size() + payloadCipherText.size() + 3);
    envelope.append(kVersion2Prefix);
    envelope.append(QString::fromUtf8(head));
    if (plain) {
        envelope.append(u'"').append(payloadCipherText).append(u'"');
    } else {
        QByteArray escaped;
        appendEscaped(escaped, payloadCipherText);
        envelope.append(QString::fromUtf8(escaped));
    }
    envelope.append(u'}');
    return envelope;
}

QString SyncEnvelope::write(const QList<VaultItem> &items, const std::optional<json> &recoveryMetadata,
                            const EncryptBytes &encrypt)
{
    QByteArray payload = payloadBytes(items);
    const QString cipherText = encrypt(payload);
    return wrapPayload(cipherText, recoveryMetadata);
}

std::optional<QString> SyncEnvelope::extractEncryptedData(const QString &envelope)
{
    // The version 2 prefix is tried first: "data" absent or null gives none, and a text gives the
    // text.
    if (envelope.startsWith(kVersion2Prefix)) {
        if (const auto object = Version2Object::read(envelope)) {
            const Version2Value data = object->value("data");
            if (data.kind == Version2Value::Absent || data.kind == Version2Value::Null)
                return std::nullopt;
            if (data.kind == Version2Value::Text)
                return data.text;
        }
        // A damaged object: the whole text is taken as a bare cipher text, which then fails.
    }
    if (envelope.startsWith(kVersion1Prefix))
        return envelope.mid(kVersion1Prefix.size());
    // A legacy envelope "SALT:abc:DATA:xyz" splits at ":DATA:" into two pieces and gives "xyz";
    // any other count of pieces falls through.
    if (envelope.startsWith(kLegacyPrefix)) {
        const QStringList pieces = envelope.split(kLegacySeparator);
        if (pieces.size() == 2)
            return pieces.at(1);
    }
    // Text with no known prefix, or a failed version 2 or legacy read, is returned whole as the
    // cipher text.
    return envelope;
}

QList<VaultItem> SyncEnvelope::parseBackupItems(QByteArrayView payloadJson)
{
    return SyncPayloadReader::read(payloadJson, true);
}

// The QString overloads convert to UTF-8 and read the same way as the byte overloads with the same
// flag.
QList<VaultItem> SyncEnvelope::parseBackupItems(const QString &payloadJson)
{
    return SyncPayloadReader::read(payloadJson.toUtf8(), true);
}

QList<VaultItem> SyncEnvelope::parseItemsAnyVersion(QByteArrayView payloadJson)
{
    return SyncPayloadReader::read(payloadJson, false);
}

QList<VaultItem> SyncEnvelope::parseItemsAnyVersion(const QString &payloadJson)
{
    return SyncPayloadReader::read(payloadJson.toUtf8(), false);
}

SyncEnvelope::Version2Fields SyncEnvelope::readVersion2(const QString &envelope)
{
    // Unlike extractEncryptedData, a text that is not a JSON object throws here instead of falling
    // back.
    const auto object = Version2Object::read(envelope);
    if (!object)
        throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
    Version2Fields fields;
    // Each field is read on its own, and the first one that is neither text nor null throws.
    fields.recoverySalt = optionalText(*object, "recovery_salt");
    fields.wrappedRecovery = optionalText(*object, "wrapped_dek_recovery");
    fields.verificationToken = optionalText(*object, "verification_token");
    fields.masterSalt = optionalText(*object, "master_salt");
    fields.wrappedMaster = optionalText(*object, "wrapped_dek_master");
    fields.data = optionalText(*object, "data");
    return fields;
}
